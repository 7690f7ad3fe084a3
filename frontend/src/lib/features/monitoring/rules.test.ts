import { describe, expect, it } from 'vitest';
import {
	formatRate,
	gaugeTone,
	isOwnSession,
	isStale,
	percentText,
	ramPercent,
	sshUserOf,
	toneColor,
	usersLabel
} from './rules';

describe('the gauges', () => {
	it.each([
		[85, 'danger'],
		[100, 'danger'],
		[84.9, 'warning'],
		[60, 'warning'],
		[59.9, 'success'],
		[0, 'success'],
		[undefined, 'none'],
		[null, 'none']
	] as const)('%s %% is %s', (percent, tone) => {
		expect(gaugeTone(percent)).toBe(tone);
	});

	it('colour with the theme tokens', () => {
		expect(toneColor('danger')).toBe('var(--color-danger)');
		expect(toneColor('warning')).toBe('var(--color-warning)');
		expect(toneColor('success')).toBe('var(--color-success)');
		expect(toneColor('none')).toBe('var(--color-text-secondary)');
	});

	it('show memory in whole percent, 0 for no total', () => {
		expect(ramPercent({ ramUsed: 0, ramTotal: 0 })).toBe(0);
		expect(ramPercent({ ramUsed: 5, ramTotal: 0 })).toBe(0);
		expect(ramPercent({ ramUsed: 1, ramTotal: 3 })).toBe(33);
		expect(ramPercent({ ramUsed: 2, ramTotal: 3 })).toBe(67);
	});

	it('show a figure the host did not give as absent, never as 0', () => {
		expect(ramPercent({ ramUsed: null, ramTotal: null })).toBe(null);
		expect(percentText(null)).toBe('—');
		expect(percentText(0)).toBe('0%');
		expect(percentText(37)).toBe('37%');
		expect(formatRate(null)).toBe('—');
	});

	it('tell a sample older than two cycles', () => {
		expect(isStale(100_000, 107_000)).toBe(false);
		expect(isStale(100_000, 107_001)).toBe(true);
		expect(isStale(0, 107_001)).toBe(false);
	});
});

describe('network rates', () => {
	it.each([
		[undefined, '0 B/s'],
		[0, '0 B/s'],
		[1023, '1023 B/s'],
		[1024, '1.0 KB/s'],
		[1536, '1.5 KB/s'],
		[1_048_575, '1024.0 KB/s'],
		[1_048_576, '1.0 MB/s'],
		[1_073_741_823, '1024.0 MB/s'],
		[1_073_741_824, '1.00 GB/s'],
		[5_000_000_000, '4.66 GB/s']
	])('%s bytes per second read %s', (rate, text) => {
		expect(formatRate(rate)).toBe(text);
	});
});

describe('the users', () => {
	it('are counted with three texts', () => {
		expect(usersLabel(0)).toEqual({ key: 'monitoring.no_users' });
		expect(usersLabel(1)).toEqual({ key: 'monitoring.one_user' });
		expect(usersLabel(4)).toEqual({ key: 'monitoring.n_users', values: { count: 4 } });
	});

	it('tag the SSH user’s own sessions', () => {
		const user = sshUserOf('alice@db01');
		expect(user).toBe('alice');
		expect(isOwnSession('alice@pts/0 (192.0.2.1)', user)).toBe(true);
		expect(isOwnSession('alicia@pts/1', user)).toBe(false);
		expect(isOwnSession('bob@tty1', user)).toBe(false);
		// An entry without "@" is compared whole.
		expect(isOwnSession('alice', user)).toBe(true);
		expect(isOwnSession('alice pts/2', user)).toBe(false);
		// A tab title without "@" names no user.
		expect(isOwnSession('db01@x', sshUserOf('db01'))).toBe(false);
	});
});
