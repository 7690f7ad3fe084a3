import { describe, expect, it } from 'vitest';
import { CommandError } from '$lib/ipc/errors';
import { reconnectFailedLine, reconnectReason } from './reconnect';

describe('reconnect failures', () => {
	it('name the unconfirmed password-manager entries instead of the raw error', () => {
		const raw = new CommandError('ssh_connect', 'PWMANAGER_UNTRUSTED:{"sessionId":"s1"}');
		expect(reconnectReason(raw, 'Confirm them first.')).toBe('Confirm them first.');
		expect(reconnectReason(new CommandError('ssh_connect', 'Connection refused'), 'x')).toBe('Connection refused');
	});

	it('are written in red', () => {
		expect(reconnectFailedLine('Reconnect failed', 'Connection refused')).toBe(
			'\x1b[31m[Reconnect failed: Connection refused]\x1b[0m\r\n'
		);
	});
});
