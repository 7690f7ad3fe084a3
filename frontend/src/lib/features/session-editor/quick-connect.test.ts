import { describe, expect, it } from 'vitest';
import { canConnect, newQuickForm, parseAddress, quickParams, spreadAddress } from './quick-connect';

const prefs = { injectColors: true, showLoginMessage: false, sessionLog: null };

describe('quick-connect address parser', () => {
	it.each([
		['web', { host: 'web', username: null, port: null }],
		['  web.example.org  ', { host: 'web.example.org', username: null, port: null }],
		['ops@web', { host: 'web', username: 'ops', port: null }],
		['web:2222', { host: 'web', username: null, port: 2222 }],
		['ops@10.0.0.5:22', { host: '10.0.0.5', username: 'ops', port: 22 }],
		[
			'ops@corp.example@jump.example.org:65535',
			{ host: 'jump.example.org', username: 'ops@corp.example', port: 65535 }
		],
		['ssh://root@host.lan:2200', { host: 'host.lan', username: 'root', port: 2200 }],
		['ssh://host.lan/', { host: 'host.lan', username: null, port: null }],
		['[::1]:2222', { host: '::1', username: null, port: 2222 }],
		['ops@[fe80::1%eth0]', { host: 'fe80::1%eth0', username: 'ops', port: null }],
		['::1', { host: '::1', username: null, port: null }],
		['2001:db8::7', { host: '2001:db8::7', username: null, port: null }],
		['my_host', { host: 'my_host', username: null, port: null }]
	])('%j -> %j', (text, expected) => {
		expect(parseAddress(text)).toEqual(expected);
	});

	it.each([
		'',
		'   ',
		'@web',
		'ops@',
		'web:',
		'web:0',
		'web:65536',
		'web:22x',
		'web:123456',
		'a b',
		'-web',
		'web/path',
		'[::1',
		'[::1]x',
		'[web]:22',
		'ops@web:22:33x'
	])('%j is no address', (text) => {
		expect(parseAddress(text)).toBeNull();
	});
});

describe('quick-connect form', () => {
	it('spreads a typed user@host:port over the fields, and leaves a plain host alone', () => {
		const typed = { ...newQuickForm(), host: 'deploy@web.example.org:2200' };
		expect(spreadAddress(typed)).toMatchObject({ host: 'web.example.org', username: 'deploy', port: '2200' });
		const plain = { ...newQuickForm(), host: 'web', username: 'me' };
		expect(spreadAddress(plain)).toBe(plain);
	});

	it('prefills host, user and port, and defaults to root on 22', () => {
		expect(newQuickForm({ host: 'h', username: 'u', port: 2200 })).toMatchObject({
			host: 'h',
			username: 'u',
			port: '2200'
		});
		expect(newQuickForm()).toMatchObject({ host: '', username: 'root', port: '22' });
	});

	it('needs a host and a user name', () => {
		expect(canConnect({ ...newQuickForm(), host: ' ' })).toBe(false);
		expect(canConnect({ ...newQuickForm(), host: 'h', username: '' })).toBe(false);
		expect(canConnect({ ...newQuickForm(), host: 'h' })).toBe(true);
	});

	it('sends a key connect with its trimmed path and no password', () => {
		const form = { ...newQuickForm(), host: ' h ', port: '', auth: 'key' as const, keyPath: ' /k ', password: 'x' };
		expect(quickParams(form, 'id1', prefs)).toMatchObject({
			id: 'id1',
			host: 'h',
			port: 22,
			authMethod: 'key',
			keyPath: '/k',
			password: null,
			keyPassphrase: null,
			cols: 80,
			rows: 24,
			injectColors: true,
			showLoginMessage: false,
			sessionId: null,
			jumpChain: null,
			proxy: null
		});
	});

	it('sends an imported key by its id, without a path or a typed passphrase', () => {
		const form = {
			...newQuickForm(),
			host: 'h',
			auth: 'key' as const,
			keyPath: '/k',
			keyId: 'key-1',
			passphrase: 'typed'
		};
		expect(quickParams(form, 'id1', prefs)).toMatchObject({ keyId: 'key-1', keyPath: null, keyPassphrase: null });
		expect(quickParams({ ...form, auth: 'password' }, 'id1', prefs)).toMatchObject({ keyId: null });
	});

	it('adds one jump hop only with a host, and the proxy with its defaults', () => {
		const form = {
			...newQuickForm(),
			host: 'h',
			password: 'pw',
			jumpOn: true,
			jumpHost: 'bastion',
			jumpPort: 'x',
			proxyOn: true,
			proxyPort: ''
		};
		const params = quickParams(form, 'id', prefs);
		expect(params.password).toBe('pw');
		expect(params.jumpChain).toEqual([
			expect.objectContaining({ host: 'bastion', port: 22, username: 'root', authMethod: 'password' })
		]);
		expect(params.proxy).toEqual({
			proxy_type: 'socks5',
			host: '127.0.0.1',
			port: 9050,
			username: null,
			password: null,
			password_ref: null
		});
		expect(quickParams({ ...form, jumpHost: ' ' }, 'id', prefs).jumpChain).toBeNull();
	});
});
