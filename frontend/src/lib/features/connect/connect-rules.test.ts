import { describe, expect, it } from 'vitest';
import type { AuthMethodInput } from '$lib/api/generated/contract';
import type { SavedSession } from '$lib/api/sessions';
import {
	asksFallbackPassword,
	attemptParams,
	holdsReferences,
	startsAtOnce,
	storedSecret,
	type AttemptInput
} from './connect-rules';

const ref = { provider: 'passbolt', entry_id: 'e1' };
const session = (auth: AuthMethodInput, extra: Partial<SavedSession> = {}): SavedSession => ({
	id: 's1',
	name: 'web',
	host: 'web.example.org',
	port: 2222,
	username: 'ops',
	auth_method: auth,
	tags: [],
	folder_id: null,
	vault_id: null,
	...extra
});
const input = (extra: Partial<AttemptInput> = {}): AttemptInput => ({
	id: 'c1',
	secret: '',
	fallbackPassword: null,
	cols: 80,
	rows: 24,
	injectColors: false,
	showLoginMessage: true,
	sessionLog: null,
	...extra
});

describe('fallback password after a refused key', () => {
	const key: AuthMethodInput = { type: 'Key', path: '/k' };
	it.each([
		['Authentication failed: the server rejected the key', key, false, true],
		['Auth denied by server', key, false, true],
		['authentication rejected', { type: 'Agent' } as AuthMethodInput, false, true],
		['Authentication failed: wrong passphrase for the key', key, false, false],
		['Authentication failed', { type: 'Password' } as AuthMethodInput, false, false],
		['Authentication failed', key, true, false],
		['Connection refused', key, false, false],
		['Host key verification failed', key, false, false]
	])('%j (%j, asking %s) asks: %s', (error, auth, asking, expected) => {
		expect(asksFallbackPassword(error, auth, asking)).toBe(expected);
	});
});

describe('credentials of a saved session', () => {
	it.each([
		[{ type: 'Agent' }, true],
		[{ type: 'Password' }, false],
		[{ type: 'Password', password: 'x' }, true],
		[{ type: 'Password', password_ref: ref }, true],
		[{ type: 'Key', path: '  ' }, false],
		[{ type: 'Key', path: '~/.ssh/id' }, true],
		[{ type: 'Key', key_id: 'k1' }, true]
	] as [AuthMethodInput, boolean][])('%j starts at once: %s', (auth, expected) => {
		expect(startsAtOnce(auth)).toBe(expected);
	});

	it('never shows a stored secret that a reference replaces', () => {
		expect(storedSecret({ type: 'Password', password: 'old', password_ref: ref })).toBe('');
		expect(storedSecret({ type: 'Key', passphrase: 'pp' })).toBe('pp');
	});

	it.each([
		[session({ type: 'Agent' }), false],
		[session({ type: 'Key', passphrase_ref: ref }), true],
		[session({ type: 'Agent' }, { proxy: { proxy_type: 'socks5', host: 'p', port: 1, password_ref: ref } }), true],
		[
			session(
				{ type: 'Agent' },
				{ jump_chain: [{ host: 'j', port: 22, username: 'u', auth_method: { type: 'Password', password_ref: ref } }] }
			),
			true
		]
	])('references in %#: %s', (s, expected) => {
		expect(holdsReferences(s)).toBe(expected);
	});
});

describe('attempt arguments', () => {
	it('sends the typed password, else the stored reference', () => {
		const s = session({ type: 'Password', password_ref: ref });
		expect(attemptParams(s, input({ secret: 'typed' }))).toMatchObject({
			authMethod: 'password',
			password: 'typed',
			passwordRef: null,
			sessionId: 's1',
			port: 2222
		});
		expect(attemptParams(s, input())).toMatchObject({ password: null, passwordRef: ref });
	});

	it('sends the trimmed key path, the passphrase and the agent-keys flag for keys', () => {
		const s = session({ type: 'Key', path: ' /home/u/.ssh/id ', passphrase_ref: ref }, { try_agent_keys: true });
		expect(attemptParams(s, input({ secret: 'pp' }))).toMatchObject({
			authMethod: 'key',
			keyPath: '/home/u/.ssh/id',
			keyPassphrase: 'pp',
			keyPassphraseRef: null,
			tryAgentKeys: true,
			password: null
		});
	});

	it('logs in with the fallback password instead of the refused key', () => {
		const s = session({ type: 'Key', path: '/k' }, { try_agent_keys: true });
		expect(attemptParams(s, input({ fallbackPassword: 'pw', secret: 'ignored' }))).toMatchObject({
			authMethod: 'password',
			password: 'pw',
			keyPath: null,
			keyPassphrase: null,
			tryAgentKeys: false
		});
	});

	it('carries jump hops in their connect form, stored secrets only without a reference', () => {
		const s = session(
			{ type: 'Agent' },
			{
				jump_chain: [
					{ host: 'j1', port: 22, username: 'a', auth_method: { type: 'Password', password: 'x', password_ref: ref } },
					{ host: 'j2', port: 2200, username: 'b', auth_method: { type: 'Key', path: ' /k ', passphrase: 'p' } }
				],
				proxy: { proxy_type: 'socks5', host: '127.0.0.1', port: 9050, username: '', password: 'pp' }
			}
		);
		const params = attemptParams(s, input());
		expect(params.authMethod).toBe('agent');
		expect(params.jumpChain).toEqual([
			expect.objectContaining({ host: 'j1', authMethod: 'password', password: null, passwordRef: ref }),
			expect.objectContaining({ host: 'j2', port: 2200, authMethod: 'key', keyPath: '/k', keyPassphrase: 'p' })
		]);
		expect(params.proxy).toEqual({
			proxy_type: 'socks5',
			host: '127.0.0.1',
			port: 9050,
			username: null,
			password: 'pp',
			password_ref: null
		});
	});

	it('sends every absent value as null', () => {
		const params = attemptParams(session({ type: 'Agent' }), input());
		for (const key of ['shell', 'sshOptions', 'jumpChain', 'proxy', 'password', 'keyPath', 'keyId'] as const)
			expect(params[key], key).toBeNull();
	});
});
