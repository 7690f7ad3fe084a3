// A key typed in the focused terminal holds back the work of the terminals without the focus (their
// next piece of output and their next paint) until the key's answer is on the screen: the focused
// terminal wrote output after the key and then painted. Between the key and its echo the page's one
// thread is then free for the key's way out, the echo's socket message and its frame, instead of
// painting a flooded terminal beside it. A hold lasts at most HOLD_MS from the first key that
// started it (a key that echoes nothing, or a program that answers late), and nothing waits more than
// that behind a stream of keys: what waited runs at the release, before the next hold can start.
// A page that goes hidden releases it at once (its timers may be held back, and nothing there
// waits for a paint).

/** The longest a hold keeps the background terminals waiting. */
export const HOLD_MS = 100;

export interface HoldTimers {
	now(): number;
	set(run: () => void, ms: number): unknown;
	clear(handle: unknown): void;
}

const realTimers: HoldTimers = {
	now: () => performance.now(),
	set: (run, ms) => setTimeout(run, ms),
	clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>)
};

/** What the background terminals ask of the hold. */
export interface Hold {
	/** A key is waiting for its echo: background work should wait. */
	readonly held: boolean;
	/** Runs `run` at once when nothing is held, else at the release (in the order asked). */
	whenFree(run: () => void): void;
}

export class TypingHold implements Hold {
	private since: number | null = null;
	private answered = false;
	private timer: unknown = null;
	private readonly waiters: (() => void)[] = [];

	constructor(
		private readonly timers: HoldTimers = realTimers,
		private readonly limitMs = HOLD_MS,
		page?: { readonly hidden: boolean } & Pick<EventTarget, 'addEventListener'>
	) {
		page?.addEventListener('visibilitychange', () => {
			if (page.hidden) this.release();
		});
	}

	get held(): boolean {
		if (this.since !== null && this.timers.now() - this.since >= this.limitMs) this.release();
		return this.since !== null;
	}

	/** The focused terminal got a key. */
	typed(): void {
		if (this.held) {
			// A later key waits for its own answer, within the first one's limit.
			this.answered = false;
			return;
		}
		this.since = this.timers.now();
		this.answered = false;
		this.timer = this.timers.set(() => this.release(), this.limitMs);
	}

	/** The focused terminal wrote output (the key's echo, when one is waiting). */
	wrote(): void {
		if (this.since !== null) this.answered = true;
	}

	/** The focused terminal painted: a hold whose answer was written ends. */
	painted(): void {
		if (this.since !== null && this.answered) this.release();
	}

	/** Ends the hold now (the focused terminal went away or lost the focus). */
	release(): void {
		if (this.timer !== null) this.timers.clear(this.timer);
		this.timer = null;
		this.since = null;
		this.answered = false;
		for (const run of this.waiters.splice(0)) run();
	}

	whenFree(run: () => void): void {
		if (this.held) this.waiters.push(run);
		else run();
	}
}

/** A hold that never holds. */
export const NO_HOLD: Hold = { held: false, whenFree: (run) => run() };

let pageHold: TypingHold | null = null;

/** The page's one hold, shared by every terminal (made on first use). */
export function typingHold(): TypingHold {
	pageHold ??= new TypingHold(realTimers, HOLD_MS, typeof document === 'undefined' ? undefined : document);
	return pageHold;
}
