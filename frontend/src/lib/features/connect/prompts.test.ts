import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setIpcClient } from '$lib/ipc';
import { createHarness, flush, type Harness } from '$lib/testing/fake-socket';
import { answerHostKey, answerLogin, listenForPrompts, loginQuestion, prompts } from './prompts.svelte';
import { declinePassphrase, keptLine, pwmPrompts, reasonLine } from '$lib/features/pwmanager/passphrase.svelte';
import { approvals } from '$lib/features/mcp/approvals.svelte';
import { connectStages, noteStage, stepStates } from './stages.svelte';

let harness: Harness;
let stop: () => void;

/** Plays one event frame of the back end. */
function event(name: string, payload: unknown) {
	harness.socket().receive({ t: 'event', event: name, payload });
}

beforeEach(async () => {
	harness = createHarness();
	setIpcClient(harness.client);
	harness.client.start();
	harness.socket().open();
	stop = await listenForPrompts();
});
afterEach(() => {
	stop();
	prompts.items = [];
	pwmPrompts.items = [];
	setIpcClient(null);
});

const sentFor = (cmd: string) =>
	harness
		.socket()
		.sent.filter((f) => f.cmd === cmd)
		.map((f) => f.args);

describe('connect questions', () => {
	it('shows two host-key questions one after the other, and a withdrawn one never', async () => {
		event('ssh-hostkey-prompt', {
			promptId: 'h1',
			host: 'a',
			port: 22,
			keyType: 'ssh-ed25519',
			fingerprint: 'SHA256:x'
		});
		event('ssh-hostkey-prompt', { promptId: 'h2', host: 'b', port: 22, changed: true, oldFingerprint: 'SHA256:o' });
		event('ssh-hostkey-prompt', { promptId: 'h3', host: 'c', port: 22 });
		expect(prompts.current?.promptId).toBe('h1');
		event('ssh-hostkey-prompt-closed', 'h3');
		answerHostKey('h1', true);
		expect(prompts.current).toMatchObject({ promptId: 'h2', changed: true, oldFingerprint: 'SHA256:o' });
		answerHostKey('h2', false);
		expect(prompts.current).toBeUndefined();
		await flush();
		expect(sentFor('ssh_hostkey_response')).toEqual([
			{ promptId: 'h1', accept: true },
			{ promptId: 'h2', accept: false }
		]);
	});

	it('removes a login question before its answer is delivered, also when delivery fails', async () => {
		event('ssh-auth-prompt', {
			promptId: 'a1',
			kind: 'password',
			host: 'h',
			port: 22,
			fields: [{ text: 'Password:', echo: false }]
		});
		harness.socket().drop();
		answerLogin('a1', ['secret']);
		expect(prompts.items).toEqual([]);
		await flush();
	});

	it('reads the four login kinds and unknown ones as keyboard prompts', () => {
		const question = { promptId: 'p', host: 'h', port: 22, title: '', instructions: '', fields: [] };
		for (const kind of ['keyboard', 'password', 'passphrase', 'confirm'] as const)
			expect(loginQuestion({ ...question, kind }).loginKind).toBe(kind);
		// A kind this page does not know, as a newer back end could send it.
		event('ssh-auth-prompt', { promptId: 'p', kind: 'other', fields: [{ text: 'OTP', echo: true }] });
		expect(prompts.current).toMatchObject({
			loginKind: 'keyboard',
			fields: [{ text: 'OTP', echo: true }]
		});
	});

	it('queues password-manager passphrase questions and declines agent requests this build cannot show', async () => {
		event('pwmanager-passphrase-prompt', {
			promptId: 'pw1',
			providerName: 'Passbolt',
			reason: 'test',
			rememberSecs: 600
		});
		event('pwmanager-passphrase-prompt', {
			promptId: 'pw2',
			reason: 'connect',
			target: 'db',
			retry: true,
			error: 'unlock Key: bad'
		});
		event('mcp-confirm-request', { promptId: 'm1', command: 'rm -rf /' });
		await flush();
		// An agent's question waits in its own queue for the user's answer.
		expect(approvals.items.map((q) => q.promptId)).toEqual(['m1']);
		expect(sentFor('mcp_confirm_response')).toEqual([]);
		approvals.answer('m1', false);
		expect(pwmPrompts.items.map((q) => q.promptId)).toEqual(['pw1', 'pw2']);
		expect(reasonLine(pwmPrompts.items[1], (k, v) => `${k}${JSON.stringify(v ?? {})}`)).toBe(
			'pwmanager.prompt_reason_connect{"target":"db"}'
		);
		expect(pwmPrompts.items[1]).toMatchObject({ retry: true, error: 'unlock Key: bad', rememberSecs: 0 });
		expect(keptLine(pwmPrompts.items[0], (k, v) => `${k}${JSON.stringify(v ?? {})}`)).toBe(
			'pwmanager.prompt_kept{"duration":"pwmanager.remember_custom{\\"minutes\\":10}"}'
		);
		event('pwmanager-passphrase-prompt-closed', 'pw2');
		await flush();
		expect(pwmPrompts.items.map((q) => q.promptId)).toEqual(['pw1']);
		// A cancel leaves the queue even though nobody answers it.
		declinePassphrase('pw1');
		expect(pwmPrompts.items).toEqual([]);
		expect(sentFor('pwmanager_passphrase_response')).toEqual([{ promptId: 'pw1', passphrase: null }]);
		expect(sentFor('mcp_confirm_response')).toEqual([{ prompt_id: 'm1', approved: false }]);
		expect(prompts.items).toEqual([]);
	});
});

describe('connection steps', () => {
	it('keeps the latest known step per connection and ignores other names', () => {
		noteStage({ id: 'c1', stage: 'kex' });
		noteStage({ id: 'c1', stage: 'banner' });
		noteStage({ id: 'c2', stage: 'auth' });
		expect(connectStages.get('c1')).toBe('kex');
		expect(connectStages.get('c2')).toBe('auth');
	});

	it.each([
		['connect', false, ['current', 'pending', 'pending', 'pending', 'pending']],
		['auth', false, ['done', 'done', 'done', 'current', 'pending']],
		['hostkey', true, ['done', 'done', 'failed', 'pending', 'pending']],
		['shell', true, ['done', 'done', 'done', 'done', 'failed']]
	] as const)('at %s (failed %s)', (stage, failed, states) => {
		expect(stepStates(stage, failed)).toEqual(states);
	});
});
