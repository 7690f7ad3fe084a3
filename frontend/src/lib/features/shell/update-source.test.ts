import { beforeEach, describe, expect, it, vi } from 'vitest';
import { CommandError } from '$lib/ipc';

const calls = vi.hoisted(() => ({ shell: 0, release: 0, shellAnswer: null as unknown, shellError: null as unknown }));

vi.mock('$lib/shell/updater', () => ({
	checkShellUpdate: async () => {
		calls.shell += 1;
		if (calls.shellError) throw calls.shellError;
		return calls.shellAnswer;
	},
	downloadAndInstall: async () => null
}));
vi.mock('$lib/api/app', () => ({
	appUpdateCheck: async () => {
		calls.release += 1;
		return { version: '1.2.3', url: 'https://example.invalid/r', notes: null };
	}
}));

import { updateCheck } from './update-source';

beforeEach(() => Object.assign(calls, { shell: 0, release: 0, shellAnswer: null, shellError: null }));

describe('where the update check goes', () => {
	it('uses the shell updater and offers an in-place install', async () => {
		calls.shellAnswer = { version: '2.0.0', body: 'Notes', rid: 3 };
		const found = await updateCheck(false)();
		expect(found).toMatchObject({ version: '2.0.0', notes: 'Notes' });
		expect(found?.install).toBeTypeOf('function');
		expect(found?.url).toBeUndefined();
		expect(calls.release).toBe(0);
	});

	it('falls back to the release check for good once the shell has no updater', async () => {
		calls.shellError = new CommandError('plugin:updater|check', 'Updates are not available in headless mode.', {
			unavailable: true
		});
		const check = updateCheck(false);
		expect(await check()).toEqual({ version: '1.2.3', notes: '', url: 'https://example.invalid/r' });
		await check();
		expect([calls.shell, calls.release]).toEqual([1, 2]);
	});

	it('passes other failures of the shell updater on, and goes straight to the release check on mobile', async () => {
		calls.shellError = new CommandError('plugin:updater|check', 'The release feed could not be reached.');
		await expect(updateCheck(false)()).rejects.toThrow('The release feed could not be reached.');
		await updateCheck(true)();
		expect([calls.shell, calls.release]).toEqual([1, 1]);
	});
});
