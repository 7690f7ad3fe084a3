// The workspace's host monitoring: a poller on the back end for every SSH connection a tab holds,
// started the first time the connection id is seen, its sample read 1.5 s after the start and
// every 3 s after that, and stopped (its statistics dropped) when no tab holds the id any more.
import type { HostStats } from '$lib/api/generated/contract';
import { monitoringGetStats, monitoringStart, monitoringStop } from '$lib/api/monitoring';

export const FIRST_POLL_MS = 1500;
export const POLL_MS = 3000;

const backEnd = { start: monitoringStart, stop: monitoringStop, stats: monitoringGetStats };
/** The monitoring commands the workspace calls (tests hand in their own). */
export type MonitorApi = typeof backEnd;

export interface MonitorTimers {
	setTimeout(run: () => void, ms: number): unknown;
	clearTimeout(handle: unknown): void;
}

const realTimers: MonitorTimers = {
	setTimeout: (run, ms) => setTimeout(run, ms),
	clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>)
};

export class HostMonitor {
	/** The last statistics per connection id. */
	stats = $state<Record<string, HostStats>>({});
	private readonly timers = new Map<string, unknown>();

	constructor(
		private readonly api: MonitorApi = backEnd,
		private readonly clock: MonitorTimers = realTimers
	) {}

	/** Starts monitoring the ids not monitored yet and stops those no longer given. */
	sync(connectionIds: Iterable<string>): void {
		const wanted = new Set(connectionIds);
		for (const id of wanted) if (!this.timers.has(id)) this.begin(id);
		for (const id of [...this.timers.keys()]) if (!wanted.has(id)) this.end(id);
	}

	/** The ids being monitored. */
	get monitored(): string[] {
		return [...this.timers.keys()];
	}

	private begin(id: string): void {
		this.api.start(id).catch((error) => console.warn(`Failed to start monitoring for ${id}:`, error));
		this.schedule(id, FIRST_POLL_MS);
	}

	private schedule(id: string, ms: number): void {
		this.timers.set(
			id,
			this.clock.setTimeout(() => {
				if (!this.timers.has(id)) return;
				this.schedule(id, POLL_MS);
				this.api.stats(id).then(
					(stats) => {
						if (this.timers.has(id)) this.stats[id] = stats;
					},
					() => {}
				);
			}, ms)
		);
	}

	private end(id: string): void {
		this.clock.clearTimeout(this.timers.get(id));
		this.timers.delete(id);
		delete this.stats[id];
		this.api.stop(id).catch((error) => console.warn(`Failed to stop monitoring for ${id}:`, error));
	}
}

/** The workspace's monitor, shared by the work area (which drives it) and the status bar. */
export const hostMonitor = new HostMonitor();
