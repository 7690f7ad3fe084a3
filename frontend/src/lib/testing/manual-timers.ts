// A clock and timers that a test moves by hand: `advance` runs every timer due on the way, in
// the order they fall due, each at its own time.

export class ManualTimers {
	time = 0;
	private timers = new Map<number, { at: number; run: () => void }>();
	private next = 1;
	now() {
		return this.time;
	}
	set(run: () => void, ms: number) {
		const id = this.next++;
		this.timers.set(id, { at: this.time + ms, run });
		return id;
	}
	clear(handle: unknown) {
		this.timers.delete(handle as number);
	}
	advance(ms: number) {
		const end = this.time + ms;
		for (;;) {
			const due = [...this.timers.entries()].filter(([, t]) => t.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
			if (!due) break;
			this.timers.delete(due[0]);
			this.time = due[1].at;
			due[1].run();
		}
		this.time = end;
	}
}
