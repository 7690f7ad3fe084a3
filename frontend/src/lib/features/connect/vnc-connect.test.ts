import { describe, expect, it } from 'vitest';
import type { AuthMethodInput } from '$lib/api/generated/contract';
import type { SavedSession } from '$lib/api/sessions';
import { TabStore } from '$lib/stores/tabs.svelte';
import { holdsReferences } from './connect-rules';
import { savedVncParams, sessionsToApprove } from './vnc-connect';

const ref = { provider: 'passbolt', entry_id: 'e1' };
const session = (auth: AuthMethodInput, extra: Partial<SavedSession> = {}): SavedSession => ({
	id: 'v1',
	name: 'screen',
	host: 'screen.example.org',
	port: 5901,
	username: '',
	auth_method: auth,
	kind: 'vnc',
	tags: [],
	folder_id: null,
	vault_id: null,
	...extra
});

describe('the record of a saved VNC session', () => {
	it.each([
		['stored password', { type: 'Password', password: 'pw' }, { password: 'pw', passwordRef: null }],
		[
			'reference over a stored password',
			{ type: 'Password', password: 'old', password_ref: ref },
			{ password: '', passwordRef: ref }
		],
		['no password', { type: 'Password' }, { password: '', passwordRef: null }],
		['an empty password', { type: 'Password', password: '' }, { password: '', passwordRef: null }]
	] as [string, AuthMethodInput, object][])('%s', (_name, auth, secret) => {
		expect(savedVncParams(session(auth))).toEqual({
			host: 'screen.example.org',
			port: 5901,
			sessionId: 'v1',
			viaSessionId: null,
			...secret
		});
	});

	it.each([
		['an SSH session', 'ssh-1', 'ssh-1'],
		['an empty id (directly)', '', null],
		['null (directly)', null, null]
	] as [string, string | null, string | null][])('goes through %s', (_name, via, expected) => {
		expect(savedVncParams(session({ type: 'Password' }, { via_session_id: via })).viaSessionId).toBe(expected);
	});

	it('puts the tab id into the record its tab connects with', () => {
		const store = new TabStore();
		const id = store.openTab('vnc', {
			title: 'screen.example.org',
			vncConnectParams: savedVncParams(session({ type: 'Password', password: 'pw' }))
		});
		const tab = store.tabs[0];
		expect(tab.type === 'vnc' ? tab.vncConnectParams : undefined).toMatchObject({
			id,
			host: 'screen.example.org',
			port: 5901
		});
		expect(store.tabs[0].title).toBe('screen.example.org');
	});
});

describe('the sessions whose entries are approved before a connect', () => {
	const plain = { type: 'Password', password: 'pw' } as AuthMethodInput;
	const managed = { type: 'Password', password_ref: ref } as AuthMethodInput;
	const ssh = (auth: AuthMethodInput, extra: Partial<SavedSession> = {}) =>
		session(auth, { id: 'ssh-1', kind: 'ssh', username: 'ops', port: 22, ...extra });

	it.each([
		['a VNC session without references, directly', session(plain), [ssh(managed)], []],
		['a VNC session with a reference, directly', session(managed), [], ['v1']],
		[
			'a VNC session without references through an SSH session that has one',
			session(plain, { via_session_id: 'ssh-1' }),
			[ssh(managed)],
			['ssh-1']
		],
		[
			'a VNC session through an SSH session whose jump hop has one',
			session(plain, { via_session_id: 'ssh-1' }),
			[ssh(plain, { jump_chain: [{ host: 'j', port: 22, username: 'u', auth_method: managed }] })],
			['ssh-1']
		],
		[
			'a VNC session through an SSH session without references',
			session(plain, { via_session_id: 'ssh-1' }),
			[ssh(plain)],
			[]
		],
		[
			'a VNC session through an SSH session missing from the list',
			session(plain, { via_session_id: 'ssh-1' }),
			[],
			['ssh-1']
		],
		['both with references', session(managed, { via_session_id: 'ssh-1' }), [ssh(managed)], ['v1', 'ssh-1']],
		[
			'an RDP session keeps a stray SSH session id out',
			session(plain, { kind: 'rdp', via_session_id: 'ssh-1' }),
			[],
			[]
		]
	] as [string, SavedSession, SavedSession[], string[]][])('%s', (_name, s, listed, expected) => {
		expect(sessionsToApprove(s, listed, holdsReferences)).toEqual(expected);
	});
});
