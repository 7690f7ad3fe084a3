import { describe, expect, it } from 'vitest';
import { parseQuickAddress, sessionAddress } from './quick-address';

describe('quick-connect address', () => {
	it.each([
		['10.0.0.5', { host: '10.0.0.5', username: null, port: null }],
		['example.com', { host: 'example.com', username: null, port: null }],
		['db.example.io.', null],
		['host.lan.de', { host: 'host.lan.de', username: null, port: null }],
		['server', null],
		['server:2222', { host: 'server', username: null, port: 2222 }],
		['alice@server', { host: 'server', username: 'alice', port: null }],
		['  alice@server:22  ', { host: 'server', username: 'alice', port: 22 }],
		['a@b@server', { host: 'server', username: 'a@b', port: null }],
		['@server', null],
		['alice@', null],
		['alice @server', null],
		['-bad.example.com', null],
		['host_name.com', null],
		['server:', null],
		['server:123456', null],
		['server:0', null],
		['10.0.0.300', null],
		['x.y', null],
		['', null]
	])('%j reads as %j', (text, address) => {
		expect(parseQuickAddress(text)).toEqual(address);
	});

	it.each([
		[{ host: 'h', port: 22, username: 'root' }, 'root@h'],
		[{ host: 'h', port: 2222, username: '' }, 'h:2222'],
		[{ host: 'h', port: 3389, username: 'u', kind: 'rdp' }, 'u@h'],
		[{ host: 'h', port: 22, username: 'u', kind: 'vnc' }, 'u@h:22'],
		[{ host: 'h', port: 5900, kind: 'vnc' }, 'h']
	])('the session %j shows as %s', (session, text) => {
		expect(sessionAddress(session)).toBe(text);
	});
});
