// How often a terminal paints. The focused terminal paints on every frame its output changes; one
// without the focus (in the other half of a split, or behind another tab) paints at most a few
// times a second, so that a flood there leaves the page's one thread to the keys and to the focused
// terminal. Its output is still parsed as it comes: only the painting of the rows waits, and the
// rows asked for meanwhile are painted together, so the screen it shows is always the latest.
// While a key typed in the focused terminal waits for its echo (the typing hold), a throttled paint
// waits for the hold's release, so the echo's frame is not also the frame that paints the flood.
// The gate wraps the widget's refresh request (its render service's refreshRows); a widget
// without one paints as before.

import { typingHold, type Hold } from './typing-hold';

/** The widget's render service, as far as the gate needs it. */
export interface RowRefresher {
	refreshRows(start: number, end: number, isRedrawOnly?: boolean): void;
}

export interface GateTimers {
	now(): number;
	set(run: () => void, ms: number): unknown;
	clear(handle: unknown): void;
}

/** Paints of a terminal without the focus: at most one per this many milliseconds. */
export const BACKGROUND_PAINT_MS = 250;

const realTimers: GateTimers = {
	now: () => performance.now(),
	set: (run, ms) => setTimeout(run, ms),
	clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>)
};

export class RenderGate {
	private readonly refresh: RowRefresher['refreshRows'];
	private throttledFlag = false;
	private lastPaint = -Infinity;
	private pending: { start: number; end: number; redrawOnly: boolean } | null = null;
	private timer: unknown = null;
	private waitingForHold = false;

	constructor(
		private readonly service: RowRefresher,
		private readonly timers: GateTimers = realTimers,
		private readonly intervalMs = BACKGROUND_PAINT_MS,
		private readonly hold: Hold = typingHold()
	) {
		this.refresh = service.refreshRows;
		service.refreshRows = (start, end, isRedrawOnly = false) => this.request(start, end, isRedrawOnly);
	}

	get throttled(): boolean {
		return this.throttledFlag;
	}

	/** Throttled: paints at most every interval; not throttled: at once (what waited is painted now). */
	set throttled(value: boolean) {
		this.throttledFlag = value;
		if (!value) this.flush();
	}

	/** The widget paints as before and nothing waits any more. */
	remove(): void {
		if (this.timer !== null) this.timers.clear(this.timer);
		this.timer = null;
		this.service.refreshRows = this.refresh;
		this.flush();
	}

	private request(start: number, end: number, redrawOnly: boolean): void {
		const now = this.timers.now();
		if (!this.throttledFlag || (this.pending === null && now - this.lastPaint >= this.intervalMs && !this.hold.held)) {
			this.lastPaint = now;
			this.refresh.call(this.service, start, end, redrawOnly);
			return;
		}
		const p = this.pending;
		this.pending = p
			? { start: Math.min(p.start, start), end: Math.max(p.end, end), redrawOnly: p.redrawOnly && redrawOnly }
			: { start, end, redrawOnly };
		this.schedule(now);
	}

	/** The waiting rows are painted once the interval passed and no key waits for its echo. */
	private schedule(now: number): void {
		if (this.timer !== null || this.waitingForHold || this.pending === null) return;
		const left = this.lastPaint + this.intervalMs - now;
		if (left > 0) {
			this.timer = this.timers.set(() => {
				this.timer = null;
				this.schedule(this.timers.now());
			}, left);
			return;
		}
		if (!this.hold.held) return this.flush();
		this.waitingForHold = true;
		this.hold.whenFree(() => {
			this.waitingForHold = false;
			if (this.throttledFlag) this.schedule(this.timers.now());
		});
	}

	private flush(): void {
		if (this.timer !== null) {
			this.timers.clear(this.timer);
			this.timer = null;
		}
		const p = this.pending;
		if (!p) return;
		this.pending = null;
		this.lastPaint = this.timers.now();
		this.refresh.call(this.service, p.start, p.end, p.redrawOnly);
	}
}

/** Gates the widget's painting; null (painting as before) when its render service is not there. */
export function gateRendering(
	terminal: unknown,
	timers: GateTimers = realTimers,
	hold: Hold = typingHold()
): RenderGate | null {
	const core = (terminal as { _core?: { _renderService?: unknown } })._core;
	const service = core?._renderService as Partial<RowRefresher> | undefined;
	if (!service || typeof service.refreshRows !== 'function') return null;
	return new RenderGate(service as RowRefresher, timers, BACKGROUND_PAINT_MS, hold);
}
