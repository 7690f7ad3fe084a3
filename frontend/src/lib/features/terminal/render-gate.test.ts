import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { describe, expect, it } from 'vitest';
import { BACKGROUND_PAINT_MS, RenderGate, gateRendering, type GateTimers } from './render-gate';

/** A clock and timers the test moves by hand. */
class ManualTimers implements GateTimers {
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

class Service {
	calls: { start: number; end: number; redrawOnly: boolean; at: number }[] = [];
	constructor(private readonly timers: ManualTimers) {}
	refreshRows(start: number, end: number, isRedrawOnly = false) {
		this.calls.push({ start, end, redrawOnly: isRedrawOnly, at: this.timers.now() });
	}
}

function setup() {
	const timers = new ManualTimers();
	const service = new Service(timers);
	const gate = new RenderGate(service, timers);
	return { timers, service, gate };
}

describe('render gate', () => {
	it('the focused terminal paints every request at once', () => {
		const { timers, service } = setup();
		for (let i = 0; i < 10; i++) {
			service.refreshRows(i, i);
			timers.advance(16);
		}
		expect(service.calls.map((c) => c.start)).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 8, 9]);
	});

	it('a flooded terminal without the focus paints a few times a second, the rows asked for meanwhile together', () => {
		const { timers, service, gate } = setup();
		gate.throttled = true;
		// A flood asks for a repaint every few milliseconds for two seconds.
		for (let t = 0; t < 2000; t += 4) {
			service.refreshRows((t / 4) % 24, (t / 4) % 24, t % 8 === 0);
			timers.advance(4);
		}
		timers.advance(BACKGROUND_PAINT_MS);
		const paints = service.calls;
		expect(paints.length).toBeLessThanOrEqual(2000 / BACKGROUND_PAINT_MS + 2);
		expect(paints.length).toBeGreaterThanOrEqual(2000 / BACKGROUND_PAINT_MS);
		for (let i = 1; i < paints.length; i++)
			expect(paints[i].at - paints[i - 1].at).toBeGreaterThanOrEqual(BACKGROUND_PAINT_MS);
		// Every paint after the first covers all the rows asked for since the one before.
		for (const p of paints.slice(1, -1)) expect(p).toMatchObject({ start: 0, end: 23, redrawOnly: false });
	});

	it('a single change in a quiet terminal without the focus paints at once', () => {
		const { timers, service, gate } = setup();
		gate.throttled = true;
		service.refreshRows(3, 3);
		timers.advance(BACKGROUND_PAINT_MS * 2);
		service.refreshRows(5, 5);
		expect(service.calls.map((c) => [c.start, c.at])).toEqual([
			[3, 0],
			[5, BACKGROUND_PAINT_MS * 2]
		]);
	});

	it('taking the focus paints what waited at once; removing the gate restores the widget', () => {
		const { timers, service, gate } = setup();
		gate.throttled = true;
		service.refreshRows(0, 0);
		service.refreshRows(7, 9);
		expect(service.calls).toHaveLength(1);
		timers.advance(10);
		gate.throttled = false;
		expect(service.calls[1]).toMatchObject({ start: 7, end: 9, at: 10 });
		timers.advance(BACKGROUND_PAINT_MS);
		expect(service.calls).toHaveLength(2);
		gate.throttled = true;
		service.refreshRows(1, 1);
		service.refreshRows(2, 2);
		gate.remove();
		expect(service.calls[service.calls.length - 1]).toMatchObject({ start: 2, end: 2 });
		expect(service.refreshRows).toBe(Service.prototype.refreshRows);
	});

	it('finds the render service in the widget, and leaves a widget without one alone', () => {
		const timers = new ManualTimers();
		const service = new Service(timers);
		expect(gateRendering({ _core: { _renderService: service } }, timers)).toBeInstanceOf(RenderGate);
		expect(gateRendering({ _core: {} }, timers)).toBeNull();
		expect(gateRendering({}, timers)).toBeNull();
	});

	it("the widget's build asks its render service for every repaint, the method the gate wraps", () => {
		const build = readFileSync(createRequire(import.meta.url).resolve('@xterm/xterm'), 'utf8');
		expect(build).toMatch(/refresh\(\w,\w\)\{this\._renderService\?\.refreshRows\(/);
		expect(build).toMatch(/[;}]refreshRows\(\w,\w,\w=!1\)\{/);
	});
});
