import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setIpcClient } from '$lib/ipc';
import { createHarness, flush, type Harness } from '$lib/testing/fake-socket';
import type { McpServerSettings } from '$lib/api/mcp';
import { answer, confirmation } from '$lib/stores/confirm.svelte';
import { toasts } from '$lib/stores/toasts.svelte';
import { clientConfig, maskedConfig, MCP_CLIENTS, TOKEN_DOTS } from './clients';
import { chooseGlobalMode, chooseSessionMode } from './dangerous';
import { DEFAULT_STATUS, mcp } from './mcp-store.svelte';

const running: McpServerSettings = {
	...DEFAULT_STATUS,
	enabled: true,
	port: 4711,
	token: 'secret-token-123',
	url: 'http://127.0.0.1:4711/mcp',
	sharedSessionIds: ['t1', 't2'],
	sessions: [
		{ sessionId: 't1', host: 'localhost', username: '', kind: 'local', agentId: null, mode: null },
		{ sessionId: 't2', host: 'h', username: 'u', kind: 'ssh', agentId: null, mode: 'dangerous' }
	]
};

let harness: Harness;
/** The invokes of `cmd` sent so far. */
const sent = (cmd: string) => harness.socket().sent.filter((f) => f.cmd === cmd);
const last = () => harness.socket().lastInvoke();
const reject = (error: string) => harness.socket().receive({ t: 'reject', id: last().id, error });
const resolve = (value: unknown) => harness.socket().receive({ t: 'resolve', id: last().id, value });

beforeEach(() => {
	harness = createHarness();
	setIpcClient(harness.client);
	harness.client.start();
	harness.socket().open();
	mcp.status = structuredClone(running);
	toasts.splice(0);
});
afterEach(() => {
	answer(false);
	setIpcClient(null);
});

describe('MCP store failures', () => {
	it.each([
		['stop', 'mcp_stop', () => mcp.stop()],
		['the global agent', 'mcp_set_agent', () => mcp.setAgent('linux-administrator')],
		['a session agent', 'mcp_set_session_agent', () => mcp.setSessionAgent('t1', 'architect')],
		['a session mode', 'mcp_set_session_mode', () => mcp.setSessionMode('t1', 'auto')],
		['a chip choice to follow', 'mcp_set_session_mode', () => chooseSessionMode('t2', null)],
		['the restore after unlocking', 'mcp_restore', () => mcp.restore()],
		['unsharing', 'mcp_unshare_session', () => mcp.unshare('t1')]
	] as const)('%s shows the error and redraws the controls from what is in force', async (_what, cmd, call) => {
		const version = mcp.version;
		const done = call();
		await flush();
		expect(sent(cmd)).toHaveLength(1);
		reject('The MCP settings could not be saved.');
		await done;
		expect(toasts.map((t) => [t.message, t.type])).toEqual([['The MCP settings could not be saved.', 'error']]);
		expect(mcp.status).toEqual(running);
		expect(mcp.version).toBe(version + 1);
	});

	it('redraws after a change that took too, and shows no toast', async () => {
		const version = mcp.version;
		const done = mcp.setSessionMode('t1', 'auto');
		await flush();
		resolve({ ...running, mode: 'auto' });
		await done;
		expect(mcp.status.mode).toBe('auto');
		expect(mcp.version).toBe(version + 1);
		expect(toasts).toEqual([]);
	});
});

describe('the Dangerous question', () => {
	it.each([
		['the global drop-down', () => chooseGlobalMode('dangerous'), 'mcp_set_mode'],
		['a session drop-down or chip', () => chooseSessionMode('t1', 'dangerous'), 'mcp_set_session_mode']
	] as const)('%s asks first; Reject sends nothing and puts the drop-down back', async (_what, choose, cmd) => {
		const version = mcp.version;
		const done = choose();
		await flush();
		expect(confirmation.current?.options.danger).toBe(true);
		answer(false);
		await done;
		expect(sent(cmd)).toEqual([]);
		expect(mcp.version).toBe(version + 1);
	});

	it('sets Dangerous once confirmed', async () => {
		const done = chooseSessionMode('t1', 'dangerous');
		await flush();
		answer(true);
		await flush();
		expect(sent('mcp_set_session_mode').map((f) => f.args)).toEqual([{ session_id: 't1', mode: 'dangerous' }]);
		resolve(running);
		await done;
	});

	it('asks when following a Dangerous global mode, and not when Dangerous is already in force', async () => {
		mcp.status = { ...structuredClone(running), mode: 'dangerous' };
		const follow = chooseSessionMode('t1', null);
		await flush();
		expect(confirmation.current).toBeNull();
		resolve(running);
		await follow;
		mcp.status = {
			...structuredClone(running),
			mode: 'dangerous',
			sessions: [{ ...running.sessions[0], mode: 'ask' }]
		};
		const raise = chooseSessionMode('t1', null);
		await flush();
		expect(confirmation.current?.options.danger).toBe(true);
		answer(false);
		await raise;
		const lower = chooseSessionMode('t2', 'ask');
		await flush();
		expect(confirmation.current).toBeNull();
		resolve(running);
		await lower;
	});
});

describe('the client configuration on the page', () => {
	it('shows the token as dots while the copy holds the real one', () => {
		const client = MCP_CLIENTS[0];
		const real = clientConfig(client, running.url, running.token);
		const masked = maskedConfig(client, running.url, running.token);
		expect(real).toContain('secret-token-123');
		expect(masked).not.toContain('secret-token-123');
		expect(masked).toBe(real?.replaceAll('secret-token-123', TOKEN_DOTS));
		expect(maskedConfig(client, running.url, null)).toBeNull();
	});
});
