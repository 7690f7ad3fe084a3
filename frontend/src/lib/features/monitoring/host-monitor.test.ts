import { describe, expect, it, vi } from 'vitest';
import type { HostStats } from '$lib/api/generated/contract';
import { FIRST_POLL_MS, HostMonitor, POLL_MS, type MonitorApi } from './host-monitor.svelte';

const sample = (cpu: number): HostStats => ({
	cpu,
	ram: 10,
	ramTotal: 100,
	ramUsed: 10,
	disk: 56,
	users: [],
	netUp: 0,
	netDown: 0,
	sampledAt: 0
});

function setUp() {
	const calls: string[] = [];
	const control = { fail: false };
	let cpu = 0;
	const api: MonitorApi = {
		start: async (id) => (calls.push(`start ${id}`), null),
		stop: async (id) => (calls.push(`stop ${id}`), null),
		stats: async (id) => {
			calls.push(`stats ${id}`);
			if (control.fail) throw new Error(`No monitoring data for connection: ${id}`);
			return sample(++cpu);
		}
	};
	const monitor = new HostMonitor(api, {
		setTimeout: (run, ms) => setTimeout(run, ms),
		clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>)
	});
	return { calls, control, monitor };
}

describe('host monitoring in the workspace', () => {
	it('starts once per connection, polls after 1.5 s and every 3 s, stops when the tab goes', async () => {
		vi.useFakeTimers();
		const { calls, monitor } = setUp();
		monitor.sync(['c1']);
		monitor.sync(['c1']);
		expect(calls).toEqual(['start c1']);
		await vi.advanceTimersByTimeAsync(FIRST_POLL_MS - 1);
		expect(calls).toEqual(['start c1']);
		await vi.advanceTimersByTimeAsync(1);
		expect(calls).toEqual(['start c1', 'stats c1']);
		expect(monitor.stats.c1.cpu).toBe(1);
		await vi.advanceTimersByTimeAsync(POLL_MS - 1);
		expect(calls.length).toBe(2);
		await vi.advanceTimersByTimeAsync(1);
		expect(calls).toEqual(['start c1', 'stats c1', 'stats c1']);
		expect(monitor.stats.c1.cpu).toBe(2);

		monitor.sync([]);
		expect(calls.at(-1)).toBe('stop c1');
		expect(monitor.stats.c1).toBeUndefined();
		await vi.advanceTimersByTimeAsync(10 * POLL_MS);
		expect(calls.filter((c) => c === 'stats c1').length).toBe(2);
		vi.useRealTimers();
	});

	it('keeps the last statistics when a poll fails', async () => {
		vi.useFakeTimers();
		const { control, monitor } = setUp();
		monitor.sync(['c2']);
		await vi.advanceTimersByTimeAsync(FIRST_POLL_MS);
		const first = monitor.stats.c2;
		expect(first).toBeDefined();
		control.fail = true;
		await vi.advanceTimersByTimeAsync(POLL_MS);
		expect(monitor.stats.c2).toEqual(first);
		monitor.sync([]);
		vi.useRealTimers();
	});
});
