import { afterEach, describe, expect, it } from 'vitest';
import type { DbConnection, ExecuteArgs, ExecuteReply } from '$lib/api/db';
import { settings } from '$lib/stores/settings.svelte';
import { runGuarded, statementLimitMinutes } from './run-guard.svelte';

const connection = { id: 'c1' } as DbConnection;
const done = { status: 'done', results: [], error: null } as unknown as ExecuteReply;

afterEach(() => {
	settings.dbStatementLimitMinutes = 60;
});

describe('the statement time limit of a run', () => {
	it('goes with every run as the user set it, none included', async () => {
		for (const [stored, sent] of [
			[60, 60],
			[5, 5],
			[0, 0]
		] as const) {
			settings.dbStatementLimitMinutes = stored;
			const calls: ExecuteArgs[] = [];
			await runGuarded(connection, { database: 'db', owner: 'tab-1', script: 'SELECT 1', maxRows: 1000 }, (args) => {
				calls.push(args);
				return Promise.resolve(done);
			});
			expect(calls.map((c) => c.timeLimitMinutes)).toEqual([sent]);
		}
	});

	it('falls back to an hour when the stored value is not a whole number of minutes', () => {
		const cases: [unknown, number][] = [
			[30, 30],
			[0, 0],
			[-1, 60],
			[1.5, 60],
			['abc', 60],
			[undefined, 60]
		];
		for (const [stored, minutes] of cases) expect(statementLimitMinutes(stored)).toBe(minutes);
	});
});
