import { describe, expect, it } from 'vitest';
import type { ServerSession } from '$lib/api/db';
import { canCancelQuery, durationText, emptyListKey, isIdle, isLong, visibleSessions } from './monitor-rules';

const session = (over: Partial<ServerSession>): ServerSession => ({
	id: '7',
	user: 'app',
	database: 'shop',
	client: '127.0.0.1',
	state: 'active',
	seconds: 5,
	query: 'SELECT 1',
	isSelf: false,
	...over
});

describe('server monitor rules', () => {
	it.each([
		[0, '0s'],
		[59.9, '59s'],
		[60, '1m 0s'],
		[3599, '59m 59s'],
		[3600, '1h 0m'],
		[7385, '2h 3m'],
		[null, '']
	])('%s seconds read %s', (seconds, text) => {
		expect(durationText(seconds)).toBe(text);
	});

	it.each([
		[{ query: null }, true],
		[{ query: '  ' }, true],
		[{ state: 'idle' }, true],
		[{ state: 'Sleep' }, true],
		[{ state: 'sleeping' }, true],
		[{ state: 'idle in transaction' }, false],
		[{ state: null }, false],
		[{}, false]
	] as [Partial<ServerSession>, boolean][])('idle %j: %s', (over, idle) => {
		expect(isIdle(session(over))).toBe(idle);
	});

	it('hides idle sessions unless show-idle is on; empty lists say which', () => {
		const list = [session({ id: '1' }), session({ id: '2', state: 'idle' })];
		expect(visibleSessions(list, false).map((s) => s.id)).toEqual(['1']);
		expect(visibleSessions(list, true).map((s) => s.id)).toEqual(['1', '2']);
		expect(emptyListKey(0)).toBe('db.no_sessions');
		expect(emptyListKey(2)).toBe('db.no_active_sessions');
	});

	it('highlights queries running over 30 s, never idle ones', () => {
		expect(isLong(session({ seconds: 31 }))).toBe(true);
		expect(isLong(session({ seconds: 30 }))).toBe(false);
		expect(isLong(session({ seconds: 400, state: 'idle' }))).toBe(false);
	});

	it('cancels queries only off SQL Server, of active sessions that are not our own', () => {
		expect(canCancelQuery('postgres', session({}))).toBe(true);
		expect(canCancelQuery('mssql', session({}))).toBe(false);
		expect(canCancelQuery('mariadb', session({ state: 'Sleep' }))).toBe(false);
		expect(canCancelQuery('postgres', session({ isSelf: true }))).toBe(false);
	});
});
