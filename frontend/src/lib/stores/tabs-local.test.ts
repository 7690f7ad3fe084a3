import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setIpcClient } from '$lib/ipc';
import { createHarness, flush, type Harness } from '$lib/testing/fake-socket';
import { TabStore } from './tabs.svelte';

let harness: Harness;

beforeEach(() => {
	harness = createHarness();
	setIpcClient(harness.client);
	harness.client.start();
	harness.socket().open();
});
afterEach(() => setIpcClient(null));

async function closes(): Promise<unknown[]> {
	await flush();
	return harness.socket().sentArgument('pty_close', 'id');
}

describe('local terminals of tabs', () => {
	it('starts each tab once and closes a started one once when it goes', async () => {
		const s = new TabStore();
		const a = s.openTab('local');
		const b = s.openTab('local');
		expect(s.markStarted(a)).toBe(true);
		expect(s.markStarted(a)).toBe(false);
		s.closeTab(b);
		expect(await closes()).toEqual([]);
		s.closeTab(a);
		s.closeTab(a);
		expect(await closes()).toEqual([a]);
		expect(s.markStarted(a)).toBe(false);
	});
});
