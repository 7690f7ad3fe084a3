import { describe, expect, it } from 'vitest';
import type { SavedSession } from '$lib/api/sessions';
import {
	createdSession,
	formOf,
	isValid,
	newForm,
	newHop,
	saveProblem,
	switchKind,
	updatedSession
} from './editor-form';

const ref = { provider: 'passbolt', entry_id: 'e1' };
const stored = (extra: Partial<SavedSession> = {}): SavedSession => ({
	id: 's1',
	name: 'web',
	host: 'web.example.org',
	port: 22,
	username: 'ops',
	auth_method: { type: 'Agent' },
	tags: ['a', 'b'],
	folder_id: null,
	vault_id: 'v1',
	...extra
});

describe('switching the kind', () => {
	it('follows default ports, starts with no user name, and keeps a typed port', () => {
		let f = newForm();
		expect([f.kind, f.username]).toEqual(['ssh', '']);
		f = switchKind({ ...f, username: 'root' }, 'rdp');
		expect(f.username).toBe('');
		f = switchKind(f, 'rdp');
		expect([f.port, f.username]).toEqual(['3389', '']);
		f = switchKind(f, 'vnc');
		expect(f.port).toBe('5900');
		f = switchKind(f, 'ssh');
		expect([f.port, f.username]).toEqual(['22', '']);
		f = switchKind({ ...f, port: '2222' }, 'rdp');
		expect(f.port).toBe('2222');
		expect(switchKind({ ...newForm(), port: '' }, 'rdp').port).toBe('3389');
		expect(switchKind({ ...newForm(), kind: 'rdp', username: 'admin' }, 'ssh').username).toBe('admin');
	});
});

describe('validity', () => {
	it.each([
		[{ name: 'n', host: 'h', username: 'alice' }, true],
		[{ name: 'n', host: 'h' }, false],
		[{ name: ' ', host: 'h', username: 'alice' }, false],
		[{ name: 'n', host: '', username: 'alice' }, false],
		[{ name: 'n', host: 'h', username: ' ' }, false],
		[{ name: 'n', host: 'h', username: '', kind: 'vnc' }, true],
		[{ name: 'n', host: '', kind: 'wsl', wslDistro: 'Ubuntu' }, true]
	] as const)('%j is valid: %s', (fields, expected) => {
		expect(isValid({ ...newForm(), ...fields })).toBe(expected);
	});

	it('refuses a password-manager login without an entry, also on a hop', () => {
		expect(saveProblem({ ...newForm(), auth: 'Manager' })).toBe('session.manager_pick_entry');
		expect(saveProblem({ ...newForm(), auth: 'Manager', passwordRef: ref })).toBeNull();
		const hop = { ...newHop(), auth: 'Manager' as const };
		expect(saveProblem({ ...newForm(), jumpOn: true, hops: [hop] })).toBe('session.manager_pick_entry');
		expect(saveProblem({ ...newForm(), jumpOn: false, hops: [hop] })).toBeNull();
	});
});

describe('saving', () => {
	it('creates a key session with its trimmed path, tags and agent-keys flag', () => {
		const form = {
			...newForm(),
			name: ' web ',
			host: ' h ',
			port: 'x',
			auth: 'Key' as const,
			keyPath: ' ~/.ssh/id ',
			passphrase: 'pp',
			tryAgentKeys: true,
			tags: ' prod, ,web ',
			shell: ' fish -l '
		};
		expect(createdSession(form, 'v1')).toMatchObject({
			name: 'web',
			host: 'h',
			port: 22,
			authMethod: { type: 'Key', path: '~/.ssh/id', passphrase: 'pp' },
			tags: ['prod', 'web'],
			tryAgentKeys: true,
			shell: 'fish -l',
			vaultId: 'v1',
			kind: 'ssh',
			jumpChain: null,
			proxy: null,
			detectedOs: null
		});
	});

	it('leaves an empty password out and drops a key passphrase that a reference replaces', () => {
		expect(createdSession({ ...newForm(), auth: 'Password' }, null).authMethod).toEqual({ type: 'Password' });
		expect(
			createdSession({ ...newForm(), auth: 'Key', keyPath: '/k', passphrase: 'pp', passphraseRef: ref }, null)
				.authMethod
		).toEqual({ type: 'Key', path: '/k', passphrase_ref: ref });
	});

	it('saves a WSL session as host "wsl" on port 0 with a bare password method', () => {
		const f = { ...switchKind({ ...newForm(), name: 'u' }, 'wsl'), wslDistro: ' Ubuntu ', password: 'x' };
		expect(createdSession(f, null)).toMatchObject({
			host: 'wsl',
			port: 0,
			authMethod: { type: 'Password' },
			wslDistro: 'Ubuntu'
		});
	});

	it('round-trips a stored session with hops and proxy through the form', () => {
		const s = stored({
			auth_method: { type: 'Password', password_ref: ref },
			jump_chain: [{ host: 'j', port: 2200, username: 'u', auth_method: { type: 'Key', path: '/k', passphrase: 'p' } }],
			proxy: { proxy_type: 'http', host: 'p', port: 3128, username: 'pu' },
			shell: 'zsh',
			detected_os: 'debian'
		});
		const form = formOf(s);
		expect(form).toMatchObject({
			auth: 'Manager',
			passwordRef: ref,
			jumpOn: true,
			proxyOn: true,
			proxyType: 'http',
			tags: 'a, b'
		});
		const back = updatedSession(form, s);
		expect(back).toMatchObject({
			auth_method: { type: 'Password', password_ref: ref },
			jump_chain: [{ host: 'j', port: 2200, username: 'u', auth_method: { type: 'Key', path: '/k', passphrase: 'p' } }],
			proxy: { proxy_type: 'http', host: 'p', port: 3128, username: 'pu', password: null, password_ref: null },
			shell: 'zsh',
			detected_os: 'debian',
			vault_id: 'v1',
			tags: ['a', 'b']
		});
	});

	it('clears SSH-only fields and the detected system when the kind changes', () => {
		const s = stored({ shell: 'zsh', detected_os: 'debian', try_agent_keys: true });
		const rdp = { ...switchKind(formOf(s), 'rdp'), username: 'Administrator' };
		expect(updatedSession(rdp, s)).toMatchObject({
			shell: null,
			detected_os: 'windows',
			jump_chain: null,
			try_agent_keys: null,
			port: 3389
		});
		const vnc = switchKind(formOf(s), 'vnc');
		expect(updatedSession(vnc, s)).toMatchObject({ username: '', detected_os: null, kind: 'vnc' });
	});

	it("keeps an RDP session's RemoteApp program, and none without a typed program or for other kinds", () => {
		const s = stored({
			kind: 'rdp',
			port: 3389,
			remote_app: { program: '||calc', arguments: ' /x "a b" ', working_dir: 'C:\\W' }
		});
		const f = formOf(s);
		expect(updatedSession(f, s).remote_app).toEqual({
			program: '||calc',
			arguments: ' /x "a b" ',
			working_dir: 'C:\\W'
		});
		expect(createdSession({ ...f, remoteProgram: ' ||notepad ', remoteWorkingDir: ' C:\\x ' }, null).remoteApp).toEqual(
			{
				program: '||notepad',
				arguments: ' /x "a b" ',
				working_dir: 'C:\\x'
			}
		);
		expect(updatedSession({ ...f, remoteProgram: '  ' }, s).remote_app).toBeNull();
		expect(updatedSession(switchKind(f, 'ssh'), s).remote_app).toBeNull();
		expect(formOf(stored({ kind: 'rdp' })).remoteProgram).toBe('');
	});
});
