import { describe, expect, it } from 'vitest';
import { errorText, rejectionFor, untrustedPayload } from './errors';

const UNTRUSTED = 'PWMANAGER_UNTRUSTED:{"refs":["passbolt:1"]}';

describe('tagged rejections', () => {
	it.each([
		[
			'db_connect',
			'DB_ROUTE_CHANGED: route 1',
			'The session this connection goes through has changed since you saved it.'
		],
		[
			'db_save_connection',
			'x DB_ROUTE_UNCONFIRMED: y',
			'The session this connection goes through has changed since the editor showed it.'
		],
		['k8s_open', UNTRUSTED, "This session's password manager entries are not confirmed for you yet."],
		['ctr_open', `Error: ${UNTRUSTED}`, "This session's password manager entries are not confirmed for you yet."]
	])('%s with %j shows the fixed text', (cmd, raw, start) => {
		expect(rejectionFor(cmd, raw).message.startsWith(start)).toBe(true);
	});

	it.each([
		['ssh_connect', UNTRUSTED],
		['ctr_open', 'DB_ROUTE_CHANGED: x'],
		['db_connect', 'Connection refused']
	])('%s keeps %j unchanged', (cmd, raw) => {
		expect(rejectionFor(cmd, raw).message).toBe(raw);
	});

	it('reads the references behind the untrusted tag', () => {
		expect(untrustedPayload(`Connect failed: ${UNTRUSTED}`)).toEqual({ refs: ['passbolt:1'] });
		expect(untrustedPayload('no tag')).toBeNull();
	});
});

describe('rejection text', () => {
	it.each([
		['plain', 'plain'],
		[{ message: 'from record' }, 'from record'],
		[new Error('from error'), 'from error'],
		[{ code: 7 }, '{"code":7}'],
		[null, 'Unknown error']
	])('%j reads as %j', (value, text) => {
		expect(errorText(value)).toBe(text);
	});

	it('marks services the back end cannot offer here', () => {
		expect(rejectionFor('plugin:dialog|open', { code: 'unavailable', message: 'No window.' }).unavailable).toBe(true);
		expect(rejectionFor('session_list', '`session_list` is not available in this build yet.').unavailable).toBe(true);
		expect(rejectionFor('vault_unlock', 'Wrong password.').unavailable).toBe(false);
	});
});
