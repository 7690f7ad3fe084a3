import { describe, expect, it } from 'vitest';
import type { SessionConfig } from '$lib/api/generated/contract';
import { addSessions, cleanName, hostFromSession, inInventory, inventoryFiles, playbookFiles } from './inventory-rules';

function session(over: Partial<SessionConfig>): SessionConfig {
	return {
		id: 's',
		name: 'web',
		host: '10.0.0.5',
		port: 22,
		username: 'deploy',
		auth_method: { type: 'Agent' },
		folder_id: null,
		tags: [],
		...over
	};
}

describe('hosts from saved sessions', () => {
	it.each([
		['web server #1', 'web-server-1'],
		['  --a   b--  ', 'a-b'],
		['db.prod_01', 'db.prod_01'],
		['###', '']
	])('cleans %j to %j', (text, name) => expect(cleanName(text)).toBe(name));

	it('numbers a taken name from 2 and falls back to "host"', () => {
		const taken = new Set<string>();
		expect(hostFromSession(session({ name: 'web server #1' }), taken).name).toBe('web-server-1');
		expect(hostFromSession(session({ name: 'web server #1' }), taken).name).toBe('web-server-1-2');
		expect(hostFromSession(session({ name: '', host: '###' }), taken).name).toBe('host');
	});

	it('leaves port 22 out, keeps the key file, and adds the first jump host with its port', () => {
		const host = hostFromSession(
			session({
				port: 22,
				auth_method: { type: 'Key', path: '/home/u/.ssh/id_ed25519' },
				jump_chain: [
					{ host: 'bastion', port: 2222, username: 'jump', auth_method: { type: 'Agent' } },
					{ host: 'second', port: 22, username: 'x', auth_method: { type: 'Agent' } }
				],
				tags: ['Web Servers', 'web servers', 'prod']
			}),
			new Set()
		);
		expect(host).toEqual({
			name: 'web',
			ansibleHost: '10.0.0.5',
			ansiblePort: null,
			ansibleUser: 'deploy',
			groups: ['Web-Servers', 'web-servers', 'prod'],
			variables: {
				ansible_ssh_private_key_file: '/home/u/.ssh/id_ed25519',
				ansible_ssh_common_args: '-oProxyJump=jump@bastion:2222'
			}
		});
		const plain = hostFromSession(
			session({
				port: 2200,
				username: '',
				jump_chain: [{ host: 'b', port: 22, username: 'j', auth_method: { type: 'Agent' } }]
			}),
			new Set()
		);
		expect([plain.ansiblePort, plain.ansibleUser, plain.variables]).toEqual([
			2200,
			null,
			{ ansible_ssh_common_args: '-oProxyJump=j@b' }
		]);
	});

	it('knows a session in the inventory by address, user and port', () => {
		const hosts = [
			{ name: 'a', ansibleHost: '10.0.0.5', ansiblePort: null, ansibleUser: 'deploy', groups: [], variables: {} },
			{ name: '10.0.0.6', ansibleHost: null, ansiblePort: 2200, ansibleUser: null, groups: [], variables: {} }
		];
		expect(inInventory(session({}), hosts)).toBe(true);
		expect(inInventory(session({ username: 'root' }), hosts)).toBe(false);
		expect(inInventory(session({ host: '10.0.0.6', port: 2200, username: '' }), hosts)).toBe(true);
		expect(inInventory(session({ host: '10.0.0.6' }), hosts)).toBe(false);
	});

	it('creates the groups the new hosts name', () => {
		const out = addSessions(
			[],
			[{ name: 'prod', variables: { a: '1' }, children: [] }],
			[session({ tags: ['prod', 'web'] })]
		);
		expect(out.groups).toEqual([
			{ name: 'prod', variables: { a: '1' }, children: [] },
			{ name: 'web', variables: {}, children: [] }
		]);
	});
});

describe('file choices', () => {
	it('offers playbooks and inventories by name', () => {
		const files = ['site.yml', 'x.yaml', 'inventory.ini', 'ansible.cfg', 'group_vars/hosts', 'README.md'];
		expect(playbookFiles(files)).toEqual(['site.yml', 'x.yaml']);
		expect(inventoryFiles(files)).toEqual(['inventory.ini', 'ansible.cfg', 'group_vars/hosts']);
	});
});
