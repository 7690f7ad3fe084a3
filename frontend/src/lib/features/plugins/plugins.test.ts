// Switching a plugin on and discovering one grant permissions only after the user agreed to the
// listed permissions; refusing loads the plugin with none; closing the question leaves it off.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { PluginInfo, PluginManifest } from '$lib/api/generated/contract';

const calls: { cmd: string; args: unknown }[] = [];
let listed: PluginInfo[] = [];
let found: PluginManifest[] = [];
let answer: 'confirm' | 'cancel' | 'dismiss' = 'confirm';
const questions: string[] = [];

vi.mock('$lib/api/plugins', () => ({
	pluginList: async () => listed,
	pluginDiscover: async () => found,
	pluginLoad: async (id: string) => void calls.push({ cmd: 'load', args: id }),
	pluginUnload: async (id: string) => void calls.push({ cmd: 'unload', args: id }),
	pluginReload: async (id: string) => void calls.push({ cmd: 'reload', args: id }),
	pluginSetConfig: async (config: unknown) => void calls.push({ cmd: 'set', args: config })
}));
vi.mock('$lib/stores/confirm.svelte', () => ({
	choose: async (message: string) => {
		questions.push(message);
		return answer;
	}
}));

const { PluginList } = await import('./plugins.svelte');

const manifest = (id: string, permissions: string[]): PluginManifest =>
	({
		id,
		name: `Name ${id}`,
		version: '1.0.0',
		description: '',
		author: '',
		entry: 'init.lua',
		permissions,
		hooks: [],
		hook_timeout_ms: null
	}) as PluginManifest;
const info = (m: PluginManifest, status: PluginInfo['status']): PluginInfo => ({
	manifest: m,
	status,
	grantedPermissions: [],
	hasUi: false
});

beforeEach(() => {
	calls.length = 0;
	questions.length = 0;
	listed = [];
	found = [];
	answer = 'confirm';
});

describe('granting permissions', () => {
	it.each([
		['confirm', ['ssh_exec', 'notify']],
		['cancel', []]
	] as const)('switching on with the answer %j stores the grant %j before loading', async (choice, granted) => {
		answer = choice;
		const m = manifest('p', ['notify', 'ssh_exec']);
		await new PluginList().setEnabled(info(m, { status: 'Disabled' }), true);
		expect(questions).toHaveLength(1);
		expect(questions[0]).toContain('Name p');
		expect(questions[0].split('\n').filter((l) => l.startsWith('•'))).toHaveLength(2);
		expect(calls).toEqual([
			{ cmd: 'set', args: { id: 'p', enabled: true, grantedPermissions: granted } },
			{ cmd: 'load', args: 'p' }
		]);
	});

	it('closing the question leaves the plugin switched off and stores nothing', async () => {
		answer = 'dismiss';
		await new PluginList().setEnabled(info(manifest('p', ['notify']), { status: 'Disabled' }), true);
		expect(questions).toHaveLength(1);
		expect(calls).toEqual([]);
	});

	it('asks nothing of a plugin that declares no permissions', async () => {
		await new PluginList().setEnabled(info(manifest('q', []), { status: 'Disabled' }), true);
		expect(questions).toEqual([]);
		expect(calls[0]).toEqual({ cmd: 'set', args: { id: 'q', enabled: true, grantedPermissions: [] } });
	});

	it('switching off takes every grant back and keeps the plugin listed as disabled', async () => {
		await new PluginList().setEnabled(info(manifest('p', ['http']), { status: 'Running' }), false);
		expect(questions).toEqual([]);
		expect(calls.map((c) => c.cmd)).toEqual(['set', 'unload', 'load']);
		expect(calls[0].args).toEqual({ id: 'p', enabled: false, grantedPermissions: [] });
	});

	it('discovery asks once for each new plugin and loads it; listed ones are left alone', async () => {
		const old = manifest('old', ['http']);
		listed = [info(old, { status: 'Running' })];
		found = [old, manifest('new1', ['vault_read']), manifest('new2', ['notify'])];
		const count = await new PluginList().discover();
		expect(count).toBe(2);
		expect(questions).toHaveLength(2);
		expect(calls).toEqual([
			{ cmd: 'set', args: { id: 'new1', enabled: true, grantedPermissions: ['vault_read'] } },
			{ cmd: 'load', args: 'new1' },
			{ cmd: 'set', args: { id: 'new2', enabled: true, grantedPermissions: ['notify'] } },
			{ cmd: 'load', args: 'new2' }
		]);
	});

	it('a discovered plugin whose question was closed is kept switched off, with no grant', async () => {
		answer = 'dismiss';
		found = [manifest('new1', ['vault_read'])];
		await new PluginList().discover();
		expect(calls).toEqual([
			{ cmd: 'set', args: { id: 'new1', enabled: false, grantedPermissions: [] } },
			{ cmd: 'load', args: 'new1' }
		]);
	});

	it('the panel reload loads the listed plugins again without asking for them', async () => {
		const old = manifest('old', ['http']);
		listed = [info(old, { status: 'Running' })];
		found = [old];
		await new PluginList().discover({ loadListed: true });
		expect(questions).toEqual([]);
		expect(calls).toEqual([{ cmd: 'load', args: 'old' }]);
	});

	it('reload all skips disabled plugins', async () => {
		const list = new PluginList();
		list.plugins = [info(manifest('a', []), { status: 'Running' }), info(manifest('b', []), { status: 'Disabled' })];
		expect(await list.reloadAll()).toBe(true);
		expect(calls).toEqual([{ cmd: 'reload', args: 'a' }]);
	});
});
