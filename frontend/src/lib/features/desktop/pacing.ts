// Timing of the view's output: pointer moves coalesced to one per animation frame, and the RDP
// resize that waits for quiet and for the hold-back after the session came up.

export interface Timers {
	now(): number;
	setTimeout(fn: () => void, ms: number): unknown;
	clearTimeout(handle: unknown): void;
	requestFrame(fn: () => void): unknown;
}

export const browserTimers: Timers = {
	now: () => performance.now(),
	setTimeout: (fn, ms) => setTimeout(fn, ms),
	clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
	requestFrame: (fn) => requestAnimationFrame(() => fn())
};

/** Keeps the latest pointer position and sends it once per animation frame. */
export class MoveCoalescer {
	private latest: { x: number; y: number } | null = null;
	private scheduled = false;

	constructor(
		private readonly send: (x: number, y: number) => void,
		private readonly timers: Timers = browserTimers
	) {}

	move(x: number, y: number): void {
		this.latest = { x, y };
		if (this.scheduled) return;
		this.scheduled = true;
		this.timers.requestFrame(() => {
			this.scheduled = false;
			const at = this.latest;
			this.latest = null;
			if (at) this.send(at.x, at.y);
		});
	}

	/** Forgets a position not yet sent. */
	drop(): void {
		this.latest = null;
	}
}

export const RESIZE_QUIET_MS = 300;
export const RESIZE_HOLD_MS = 1500;

export interface ResizeHooks {
	connected(): boolean;
	/** The size the view would ask for now; null while the view has no box (a hidden tab). */
	wanted(): { width: number; height: number } | null;
	/** The size the desktop has now (the canvas). */
	current(): { width: number; height: number };
	send(width: number, height: number): void;
}

type Size = { width: number; height: number };

function sameSize(a: Size, b: Size): boolean {
	return a.width === b.width && a.height === b.height;
}

/**
 * The RDP resize: after each observed change, 300 ms of quiet; then, while the 1.5 s hold-back
 * after the session came up lasts, the rest of it; then one `rdp_resize` when the size differs.
 * A size already asked for is not asked for again while the desktop has not answered (its size is
 * still the one it had when asked): a box that is observed again at the same size would otherwise
 * resize the server twice, a second reconnection where it has no display control.
 */
export class ResizeScheduler {
	private timer: unknown = null;
	private holdUntil = 0;
	private asked: { size: Size; desktop: Size } | null = null;

	constructor(
		private readonly hooks: ResizeHooks,
		private readonly timers: Timers = browserTimers
	) {}

	/** The session came up (again): resizes wait for the hold-back. */
	connected(): void {
		this.holdUntil = this.timers.now() + RESIZE_HOLD_MS;
		this.asked = null;
	}

	/** The last request failed: the same size may be asked for again. */
	failed(): void {
		this.asked = null;
	}

	/** The view's box changed. */
	observed(): void {
		this.arm(RESIZE_QUIET_MS);
	}

	stop(): void {
		if (this.timer !== null) this.timers.clearTimeout(this.timer);
		this.timer = null;
	}

	private arm(ms: number): void {
		this.stop();
		this.timer = this.timers.setTimeout(() => this.fire(), ms);
	}

	private fire(): void {
		this.timer = null;
		const wait = this.holdUntil - this.timers.now();
		if (wait > 0) {
			this.arm(wait);
			return;
		}
		if (!this.hooks.connected()) return;
		const wanted = this.hooks.wanted();
		if (!wanted) return;
		const current = this.hooks.current();
		if (sameSize(wanted, current)) {
			this.asked = null;
			return;
		}
		if (this.asked && sameSize(this.asked.size, wanted) && sameSize(this.asked.desktop, current)) return;
		this.asked = { size: { ...wanted }, desktop: { ...current } };
		this.hooks.send(wanted.width, wanted.height);
	}
}
