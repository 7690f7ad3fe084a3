import { describe, expect, it } from 'vitest';
import type { AuthMethodInput } from '$lib/api/generated/contract';
import type { SavedSession } from '$lib/api/sessions';
import { TabStore } from '$lib/stores/tabs.svelte';
import {
	canConnectRdp,
	keepsTypedPassword,
	newRdpQuickForm,
	rdpQuickParams,
	rdpTitle,
	savedRdpParams,
	type RdpQuickForm
} from './rdp-connect';

const ref = { provider: 'passbolt', entry_id: 'e1' };
const session = (auth: AuthMethodInput, extra: Partial<SavedSession> = {}): SavedSession => ({
	id: 's1',
	name: 'desk',
	host: 'desk.example.org',
	port: 3390,
	username: 'ops',
	auth_method: auth,
	kind: 'rdp',
	tags: [],
	folder_id: null,
	vault_id: null,
	...extra
});

describe('the record of a saved RDP session', () => {
	it.each([
		['stored password', { type: 'Password', password: 'pw' }, '', { password: 'pw', passwordRef: null }],
		['reference', { type: 'Password', password: 'old', password_ref: ref }, '', { password: '', passwordRef: ref }],
		[
			'typed over a reference',
			{ type: 'Password', password_ref: ref },
			'typed',
			{ password: 'typed', passwordRef: null }
		],
		[
			'typed over a stored password',
			{ type: 'Password', password: 'pw' },
			'typed',
			{ password: 'typed', passwordRef: null }
		],
		['typed, nothing stored', { type: 'Password' }, 'typed', { password: 'typed', passwordRef: null }]
	] as [string, AuthMethodInput, string, object][])('%s', (_name, auth, typed, secret) => {
		expect(savedRdpParams(session(auth, { domain: 'CORP', share_path: '/srv/share' }), typed)).toEqual({
			host: 'desk.example.org',
			port: 3390,
			username: 'ops',
			sessionId: 's1',
			domain: 'CORP',
			sharePath: '/srv/share',
			width: 0,
			height: 0,
			...secret
		});
	});

	it.each([
		['no password', { type: 'Password' }],
		['an empty password', { type: 'Password', password: '' }],
		['a key login', { type: 'Key', path: '/k' }],
		['the agent', { type: 'Agent' }]
	] as [string, AuthMethodInput][])('asks for a password with %s', (_name, auth) => {
		expect(savedRdpParams(session(auth))).toBeNull();
	});

	it('has no domain or folder when the session has none', () => {
		const params = savedRdpParams(session({ type: 'Password', password: 'pw' }));
		expect(params?.domain).toBe('');
		expect(params?.sharePath).toBeNull();
	});

	it("asks the server for the session's RemoteApp program when it keeps one", () => {
		const auth: AuthMethodInput = { type: 'Password', password: 'pw' };
		const remote_app = { program: '||calc', arguments: '/x', working_dir: 'C:\\W' };
		expect(savedRdpParams(session(auth, { remote_app }))?.remoteApp).toEqual({
			program: '||calc',
			arguments: '/x',
			workingDir: 'C:\\W'
		});
		expect(savedRdpParams(session(auth))?.remoteApp).toBeUndefined();
	});

	it('is titled user@host', () => {
		expect(rdpTitle({ username: 'ops', host: '10.0.0.5' })).toBe('ops@10.0.0.5');
	});
});

describe('keeping a typed password', () => {
	it.each([
		['new password, remember', { type: 'Password', password: 'old' }, 'new', true, true],
		['nothing stored, remember', { type: 'Password' }, 'new', true, true],
		['same as stored', { type: 'Password', password: 'same' }, 'same', true, false],
		['not asked to', { type: 'Password' }, 'new', false, false],
		['nothing typed', { type: 'Password' }, '', true, false],
		['the session uses a reference', { type: 'Password', password_ref: ref }, 'new', true, false],
		['a key session', { type: 'Key', path: '/k' }, 'new', true, true]
	] as [string, AuthMethodInput, string, boolean, boolean][])('%s', (_name, auth, typed, remember, kept) => {
		expect(keepsTypedPassword(session(auth), typed, remember)).toBe(kept);
	});
});

describe('an RDP tab', () => {
	it("connects with the tab's own id", () => {
		const store = new TabStore();
		const params = savedRdpParams(session({ type: 'Password', password: 'pw' }));
		expect(params).not.toBeNull();
		const id = store.openTab('rdp', { title: 'ops@desk.example.org', rdpConnectParams: params! });
		const tab = store.tabs.find((t) => t.id === id);
		expect(tab?.type === 'rdp' ? tab.rdpConnectParams : undefined).toEqual({ ...params, id });
		expect(tab?.type).toBe('rdp');
	});
});

describe('the RDP quick connect', () => {
	const form = (extra: Partial<RdpQuickForm> = {}): RdpQuickForm => ({ ...newRdpQuickForm(), ...extra });

	it.each([
		['host and user', { host: 'h', username: 'u' }, true],
		['no user', { host: 'h' }, false],
		['blank host', { host: '  ', username: 'u' }, false]
	] as [string, Partial<RdpQuickForm>, boolean][])('offers Connect with %s: %s', (_name, extra, offered) => {
		expect(canConnectRdp(form(extra))).toBe(offered);
	});

	it('trims the address, keeps the password as typed, leaves out an empty domain', () => {
		expect(rdpQuickParams(form({ host: ' 10.1.2.3 ', port: '3390', username: ' ops ', password: ' p w ' }))).toEqual({
			host: '10.1.2.3',
			port: 3390,
			username: 'ops',
			password: ' p w ',
			width: 0,
			height: 0
		});
		expect(rdpQuickParams(form({ host: 'h', username: 'u', domain: ' CORP ' })).domain).toBe('CORP');
	});

	it('names a RemoteApp program only when one is typed, with its arguments as typed', () => {
		expect(rdpQuickParams(form({ host: 'h', username: 'u', remoteArguments: 'x' })).remoteApp).toBeUndefined();
		expect(
			rdpQuickParams(
				form({
					host: 'h',
					username: 'u',
					remoteProgram: ' ||notepad ',
					remoteArguments: ' "C:\\a b.txt" ',
					remoteWorkingDir: ' C:\\work '
				})
			).remoteApp
		).toEqual({ program: '||notepad', arguments: ' "C:\\a b.txt" ', workingDir: 'C:\\work' });
	});

	it.each(['', 'abc', '0', '70000', '33 89'])('takes the standard port for %j', (port) => {
		expect(rdpQuickParams(form({ host: 'h', username: 'u', port })).port).toBe(3389);
	});
});
