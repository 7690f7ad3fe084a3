import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { describe, expect, it } from 'vitest';
import { ManualTimers } from '$lib/testing/manual-timers';
import { BACKGROUND_PAINT_MS, RenderGate, gateRendering } from './render-gate';
import { HOLD_MS, NO_HOLD, TypingHold } from './typing-hold';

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
	const gate = new RenderGate(service, timers, BACKGROUND_PAINT_MS, NO_HOLD);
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

	// A flood asks for a repaint every 4 ms from 0 to 1000 ms while the focused terminal beside it
	// gets keys: `key` typed, `echo` written there, `shown` painted there.
	it.each([
		['without keys the paints come every interval', [], [0, 250, 500, 750, 1000]],
		[
			'a paint due while a key waits comes once its echo is painted',
			[
				[240, 'key'],
				[255, 'echo'],
				[262, 'shown']
			],
			[0, 262, 512, 762]
		],
		[
			'a paint due before the key is not held',
			[
				[252, 'key'],
				[258, 'echo'],
				[260, 'shown']
			],
			[0, 250, 500, 750, 1000]
		],
		[
			'an echo written but not yet painted still holds',
			[
				[240, 'key'],
				[250, 'echo'],
				[300, 'shown']
			],
			[0, 300, 550, 800]
		],
		['a key without an echo holds for the limit at most', [[240, 'key']], [0, 240 + HOLD_MS, 250 + 240 + HOLD_MS]],
		[
			'a stream of keys without echoes never holds a paint more than the limit past its time',
			Array.from({ length: 16 }, (_, i) => [200 + 60 * i, 'key']),
			[0, 300, 550]
		]
	] as [string, [number, 'key' | 'echo' | 'shown'][], number[]][])(
		'a typed key and a throttled paint: %s',
		(_name, script, firstPaints) => {
			const timers = new ManualTimers();
			const service = new Service(timers);
			const hold = new TypingHold(timers);
			const gate = new RenderGate(service, timers, BACKGROUND_PAINT_MS, hold);
			gate.throttled = true;
			const todo = [...script];
			for (let t = 0; t <= 1000; t += 1) {
				while (todo.length && todo[0][0] === timers.now()) {
					const step = todo.shift()?.[1];
					if (step === 'key') hold.typed();
					else if (step === 'echo') hold.wrote();
					else hold.painted();
				}
				if (t % 4 === 0) service.refreshRows(0, 23);
				timers.advance(1);
			}
			const paints = service.calls.map((c) => c.at);
			expect(paints.slice(0, firstPaints.length)).toEqual(firstPaints);
			for (let i = 1; i < paints.length; i++) {
				expect(paints[i] - paints[i - 1]).toBeGreaterThanOrEqual(BACKGROUND_PAINT_MS);
				expect(paints[i] - paints[i - 1]).toBeLessThanOrEqual(BACKGROUND_PAINT_MS + HOLD_MS);
			}
		}
	);

	it('the focused terminal paints at once while a key waits for its echo', () => {
		const timers = new ManualTimers();
		const service = new Service(timers);
		const hold = new TypingHold(timers);
		new RenderGate(service, timers, BACKGROUND_PAINT_MS, hold);
		hold.typed();
		service.refreshRows(2, 2);
		expect(service.calls).toHaveLength(1);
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
