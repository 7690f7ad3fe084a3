import { describe, expect, it } from 'vitest';
import { desktopCommands } from './commands';
import { isNotBuilt, statusFromConnectError, statusFromEvent } from './status';
import { CommandError } from '$lib/ipc/errors';
import { translate } from '$lib/i18n/catalogue.svelte';

describe('session status', () => {
	it.each([
		[{ state: 'connected' }, { state: 'connected', message: '' }],
		[{ state: 'loggedIn' }, { state: 'connected', message: '' }],
		[
			{ state: 'closed', reason: 'UserInitiated' },
			{ state: 'closed', message: 'UserInitiated' }
		],
		[
			{ state: 'error', message: 'TLS upgrade' },
			{ state: 'error', message: 'TLS upgrade' }
		],
		[{ state: 'bogus' }, null],
		['connected', null],
		[null, null]
	])('%j gives %j', (payload, status) => {
		expect(statusFromEvent(payload)).toEqual(status);
	});

	it('shows a refused connect, with the password-manager prefix replaced by its sentence', () => {
		expect(statusFromConnectError(new CommandError('rdp_connect', 'connection refused'))).toEqual({
			state: 'error',
			message: 'connection refused'
		});
		const untrusted = statusFromConnectError(new CommandError('vnc_connect', 'PWMANAGER_UNTRUSTED:{"refs":[]}'));
		expect(untrusted.message).toBe(translate('pwmanager.untrusted_reopen'));
		expect(untrusted.message).not.toContain('PWMANAGER');
	});

	it('tells a command this build lacks from other refusals', () => {
		expect(isNotBuilt(new CommandError('rdp_connect', '`rdp_connect` is not available in this build yet.'))).toBe(true);
		expect(isNotBuilt(new CommandError('rdp_connect', 'host not available'))).toBe(false);
	});
});

describe('session commands', () => {
	it.each(['rdp', 'vnc'] as const)('%s commands carry the session id and the documented arguments', (protocol) => {
		const calls: [string, Record<string, unknown>][] = [];
		const commands = desktopCommands(protocol, 'tab-1', (cmd, args) => {
			calls.push([cmd, args]);
			return Promise.resolve(null);
		});
		const channel = { toJSON: () => ({ __channel: 4 }) } as never;
		void commands.connect({ host: 'h' }, null, channel);
		void commands.ack();
		void commands.mouse(3, 4, 'wheel', 0, -120);
		void commands.clipboardSync();
		expect(calls).toEqual([
			[`${protocol}_connect`, { params: { host: 'h' }, sessionId: null, onFrame: channel }],
			[`${protocol}_ack`, { id: 'tab-1' }],
			[`${protocol}_mouse`, { id: 'tab-1', x: 3, y: 4, action: 'wheel', button: 0, delta: -120 }],
			[`${protocol}_clipboard_sync`, { id: 'tab-1' }]
		]);
	});

	it.each([
		['rdp', { id: 'tab-1', refresh: true }],
		['vnc', { id: 'tab-1' }]
	] as const)('a %s acknowledgement of a message not drawn whole carries %o', (protocol, args) => {
		const calls: [string, Record<string, unknown>][] = [];
		const commands = desktopCommands(protocol, 'tab-1', (cmd, a) => {
			calls.push([cmd, a]);
			return Promise.resolve(null);
		});
		void commands.ack(true);
		expect(calls).toEqual([[`${protocol}_ack`, args]]);
	});
});
