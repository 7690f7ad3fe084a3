import { beforeEach, describe, expect, it, vi } from 'vitest';
import { CommandError } from '$lib/ipc';

const backend = vi.hoisted(() => ({
	check: null as null | (() => Promise<{ outcome: string }>),
	replies: [] as { requestId: string; state: string }[],
	refuseReplies: false,
	refocused: 0,
	asked: [] as { message: string; confirmLabel?: string }[],
	quitAnyway: false
}));

vi.mock('$lib/api/generated/commands', () => ({
	editorQuitCheck: () => backend.check!(),
	webviewRefocus: async () => {
		backend.refocused++;
		return null;
	},
	editorQuitReply: async (args: { requestId: string; state: string }) => {
		backend.replies.push(args);
		if (backend.refuseReplies) throw new CommandError('editor_quit_reply', 'This question is no longer open.');
		return null;
	}
}));
vi.mock('$lib/stores/confirm.svelte', () => ({
	ask: async (message: string, options: { confirmLabel?: string }) => {
		backend.asked.push({ message, confirmLabel: options.confirmLabel });
		return backend.quitAnyway;
	}
}));

import { pageEditor } from './editor-host.svelte';
import { answerQuitCheck, editorLetsQuit, type Settled } from './quit-check';

beforeEach(() => {
	Object.assign(backend, {
		check: null,
		replies: [],
		refuseReplies: false,
		refocused: 0,
		asked: [],
		quitAnyway: false
	});
	vi.spyOn(console, 'error').mockImplementation(() => {});
});

describe("the main page's question to the editor before a quit", () => {
	it.each([
		['none', true],
		['clean', true],
		['saved', true],
		['discarded', true],
		['cancelled', false],
		['failed', false],
		['something else', false]
	])('goes on after "%s": %s, and asks nothing itself', async (outcome, goes) => {
		backend.check = async () => ({ outcome });
		expect(await editorLetsQuit()).toBe(goes);
		expect(backend.asked).toEqual([]);
		// After the editor window asked and the quit goes on, the main window comes forward again.
		expect(backend.refocused).toBe(outcome === 'saved' || outcome === 'discarded' ? 1 : 0);
	});

	it.each([true, false])(
		'asks whether to quit anyway, with the sentence, when the editor window cannot answer (user says %s)',
		async (quitAnyway) => {
			backend.quitAnyway = quitAnyway;
			const sentence = 'The editor window did not say in time whether it holds unsaved changes.';
			backend.check = async () => {
				throw new CommandError('editor_quit_check', sentence);
			};
			expect(await editorLetsQuit()).toBe(quitAnyway);
			expect(backend.asked).toHaveLength(1);
			expect(backend.asked[0].message).toContain(sentence);
			expect(backend.asked[0].message).toContain('Quit anyway?');
			expect(backend.asked[0].confirmLabel).toBe('Quit anyway');
		}
	);

	it("asks the page's own editor where there is no editor window", async () => {
		backend.check = async () => {
			throw new CommandError('editor_quit_check', 'not available', { unavailable: true });
		};
		expect(await editorLetsQuit()).toBe(true); // never opened: nothing to lose
		let settled: Settled = 'cancelled';
		const stop = pageEditor.settleWith(async () => settled);
		try {
			expect(await editorLetsQuit()).toBe(false);
			settled = 'saved';
			expect(await editorLetsQuit()).toBe(true);
		} finally {
			stop();
		}
		expect(backend.asked).toEqual([]);
	});
});

describe("the editor window's answer", () => {
	it('says "clean" at once without edits and asks nothing', async () => {
		const settle = vi.fn(async (): Promise<Settled> => 'saved');
		await answerQuitCheck('quit-1', () => false, settle);
		expect(backend.replies).toEqual([{ requestId: 'quit-1', state: 'clean' }]);
		expect(settle).not.toHaveBeenCalled();
	});

	it('says it is asking, then how the question ended', async () => {
		await answerQuitCheck(
			'quit-2',
			() => true,
			async () => 'discarded'
		);
		expect(backend.replies.map((r) => r.state)).toEqual(['asking', 'discarded']);
	});

	it('does not ask the user when the back end no longer waits for the answer', async () => {
		backend.refuseReplies = true;
		const settle = vi.fn(async (): Promise<Settled> => 'saved');
		await answerQuitCheck('quit-3', () => true, settle);
		expect(backend.replies.map((r) => r.state)).toEqual(['asking']);
		expect(settle).not.toHaveBeenCalled();
	});
});
