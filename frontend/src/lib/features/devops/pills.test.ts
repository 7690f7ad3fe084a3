import { describe, expect, it } from 'vitest';
import { containerPill, stackPill } from './pills';
import { relativeTime, decimalSize, binarySize } from './format';
import { environmentLabels, withEnvironment } from './environment';

const t = (key: string, params?: Record<string, string | number>) => (params ? `${key}${JSON.stringify(params)}` : key);

describe('container pills', () => {
	it.each([
		['running', 'Up 5 minutes', 'ok', 'status.running'],
		['running', 'Up 5 minutes (unhealthy)', 'warn', 'status.unhealthy'],
		['running', 'Up 5 minutes (healthy)', 'ok', 'status.running'],
		['paused', 'Up 2 hours (Paused)', 'idle', 'status.paused'],
		['restarting', 'Restarting (1) 3 seconds ago', 'warn', 'status.restarting'],
		['created', 'Created', 'idle', 'status.created'],
		['removing', 'Removal In Progress', 'busy', 'status.removing'],
		['dead', 'Dead', 'bad', 'status.dead'],
		['exited', 'Exited (0) 3 minutes ago', 'idle', 'status.stopped'],
		['exited', 'Exited', 'idle', 'status.stopped'],
		['exited', 'Exited (137) 1 second ago', 'bad', 'status.killed'],
		['exited', 'Exited (2) 1 second ago', 'bad', 'status.failed{"code":2}'],
		['stopping', 'Stopping', 'idle', 'stopping'],
		['', '', 'idle', '?']
	])('%s with "%s" is %s %s', (state, status, tone, label) => {
		expect(containerPill(state, status, t)).toEqual({ tone, label, raw: status });
	});
});

describe('stack pills', () => {
	const pill = (state: string, status: string) => containerPill(state, status, t);
	it('a member that exited with code 1 makes a problem, with the counts', () => {
		const members = [pill('running', 'Up 1 minute'), pill('exited', 'Exited (1) 5 seconds ago')];
		expect(stackPill(members, 1, 2, t)).toMatchObject({
			tone: 'bad',
			label: 'ctr.stack_problem{"running":1,"total":2}'
		});
	});
	it.each([
		[[pill('exited', 'Exited (0) now')], 0, 1, 'idle', 'status.stopped'],
		[[pill('running', 'Up'), pill('exited', 'Exited (0) now')], 1, 2, 'warn', 'ctr.running_of{"running":1,"total":2}'],
		[[pill('running', 'Up'), pill('running', 'Up')], 2, 2, 'ok', 'ctr.running_of{"running":2,"total":2}']
	])('%#: %s of %s', (members, running, total, tone, label) => {
		expect(stackPill(members, running, total, t)).toMatchObject({ tone, label });
	});
});

describe('relative times and sizes', () => {
	const now = Date.UTC(2026, 0, 10, 12, 0, 0);
	it.each([
		[now / 1000 - 5, 'time.seconds_ago{"n":5}'],
		[now / 1000 - 59.4, 'time.seconds_ago{"n":59}'],
		[now / 1000 - 150, 'time.minutes_ago{"n":3}'],
		[now / 1000 - 47 * 3600, 'time.hours_ago{"n":47}'],
		[now / 1000 - 4 * 86400, 'time.days_ago{"n":4}'],
		['2026-01-10T11:59:50Z', 'time.seconds_ago{"n":10}'],
		['not a time', ''],
		[null, '']
	])('%s gives %s', (value, text) => {
		expect(relativeTime(value, now, t)).toBe(text);
	});
	it.each([
		[999, '999 B', '999 B'],
		[1000, '1.0 KB', '1000 B'],
		[1536, '1.5 KB', '1.5 KB'],
		[4_400_000, '4.4 MB', '4.2 MB'],
		[123_456_789, '123 MB', '118 MB'],
		[5e12, '5.0 TB', '4.5 TB']
	])('%d bytes: %s decimal, %s binary', (bytes, decimal, binary) => {
		expect(decimalSize(bytes)).toBe(decimal);
		expect(binarySize(bytes)).toBe(binary);
	});
});

describe('environment labels', () => {
	it.each([
		['none', false, []],
		['development', false, [{ key: 'env.development', danger: false }]],
		[
			'production',
			true,
			[
				{ key: 'env.production', danger: true },
				{ key: 'env.read_only', danger: false, hint: 'env.read_only_hint' }
			]
		],
		['none', true, [{ key: 'env.read_only', danger: false, hint: 'env.read_only_hint' }]]
	] as const)('%s, read-only %s', (environment, readOnly, labels) => {
		expect(environmentLabels(environment, readOnly)).toEqual(labels);
	});
	it('choosing Production switches read-only on; another choice leaves it', () => {
		expect(withEnvironment({ environment: 'none', readOnly: false }, 'production')).toEqual({
			environment: 'production',
			readOnly: true
		});
		expect(withEnvironment({ environment: 'production', readOnly: true }, 'staging')).toEqual({
			environment: 'staging',
			readOnly: true
		});
		expect(withEnvironment({ environment: 'none', readOnly: false }, 'staging')).toEqual({
			environment: 'staging',
			readOnly: false
		});
	});
});
