import { describe, expect, it } from 'vitest';
import { decodeFrameMessage } from './frame-decoder';
import { handleFrameMessage, type FrameTarget } from './frames';
import type { DesktopSurface } from './renderer';
import type { RectRecord } from './frame-decoder';

/** Builds records the way the back end writes them: a tag, u16 little-endian fields, pixels. */
function record(tag: number, fields: number[], pixels: number[] = []): number[] {
	const out = [tag];
	for (const f of fields) out.push(f & 0xff, (f >> 8) & 0xff);
	return out.concat(pixels);
}
const rgba = (n: number, base = 0) => Array.from({ length: n * 4 }, (_, i) => (base + i) & 0xff);
const message = (...records: number[][]) => new Uint8Array(records.flat());

class Recorder implements FrameTarget {
	drawn: Pick<RectRecord, 'x' | 'y' | 'width' | 'height' | 'desktopWidth' | 'desktopHeight'>[] = [];
	presents = 0;
	cursors: string[] = [];
	acks = 0;
	failDraw = false;
	private readonly s: DesktopSurface = {
		kind: '2d',
		draw: (r) => {
			if (this.failDraw) throw new Error('lost context');
			const { x, y, width, height, desktopWidth, desktopHeight } = r;
			this.drawn.push({ x, y, width, height, desktopWidth, desktopHeight });
		},
		present: () => this.presents++,
		redraw: () => {}
	};
	surface: () => DesktopSurface | null = () => this.s;
	setCursor = (css: string) => this.cursors.push(css);
	cursorImage = (r: { width: number; height: number; hotX: number; hotY: number }) =>
		`image ${r.width}x${r.height} at ${r.hotX},${r.hotY}`;
	refreshes = 0;
	ack = (lost: boolean) => {
		this.acks++;
		if (lost) this.refreshes++;
	};
}

describe('frame messages', () => {
	it('reads every record kind with its fields and pixels', () => {
		const px = rgba(2 * 3, 7);
		const decoded = decodeFrameMessage(
			message(
				record(4, [2, 1, 1, 0], rgba(2)),
				record(3, [500, 600]),
				record(1, [10, 20, 2, 3, 1920, 1080], px),
				record(2, [0, 0, 1, 1, 1, 1], [1, 2, 3, 255]),
				record(5, []),
				record(6, [])
			)
		);
		expect(decoded.complete).toBe(true);
		expect(decoded.records.map((r) => r.kind)).toEqual(['cursor', 'rect', 'rect', 'cursor-hidden', 'cursor-default']);
		const rect = decoded.records[1] as RectRecord;
		expect([rect.x, rect.y, rect.width, rect.height, rect.desktopWidth, rect.desktopHeight]).toEqual([
			10, 20, 2, 3, 1920, 1080
		]);
		expect(Array.from(rect.pixels)).toEqual(px);
		expect(decoded.records[0]).toMatchObject({ width: 2, height: 1, hotX: 1, hotY: 0 });
	});

	it.each([
		['an unknown tag', [...record(1, [0, 0, 1, 1, 4, 4], rgba(1)), 9, 0, 0]],
		['a zero-width rectangle', [...record(1, [0, 0, 1, 1, 4, 4], rgba(1)), ...record(1, [0, 0, 0, 5, 4, 4])]],
		['a zero-height cursor', [...record(1, [0, 0, 1, 1, 4, 4], rgba(1)), ...record(4, [3, 0, 0, 0])]],
		[
			'a rectangle short of pixels',
			[...record(1, [0, 0, 1, 1, 4, 4], rgba(1)), ...record(1, [0, 0, 2, 2, 4, 4], rgba(3))]
		],
		['a truncated header', [...record(1, [0, 0, 1, 1, 4, 4], rgba(1)), 1, 0, 0, 0]],
		['a truncated pointer position', [...record(1, [0, 0, 1, 1, 4, 4], rgba(1)), 3, 1, 0, 2]]
	])('stops at %s and keeps what came before', (_name, bytes) => {
		const decoded = decodeFrameMessage(new Uint8Array(bytes));
		expect(decoded.complete).toBe(false);
		expect(decoded.records).toHaveLength(1);
		expect(decoded.records[0].kind).toBe('rect');
	});

	it('an empty message has no records and is complete', () => {
		expect(decodeFrameMessage(new ArrayBuffer(0))).toEqual({ records: [], complete: true });
	});

	it('reads a message that is a view into a larger buffer', () => {
		const inner = message(record(6, []), record(1, [1, 2, 1, 1, 3, 3], [9, 8, 7, 255]));
		const outer = new Uint8Array(inner.length + 10);
		outer.set(inner, 5);
		const decoded = decodeFrameMessage(outer.subarray(5, 5 + inner.length));
		expect(decoded.complete).toBe(true);
		expect(Array.from((decoded.records[1] as RectRecord).pixels)).toEqual([9, 8, 7, 255]);
	});
});

describe('handling one message', () => {
	it('draws both rectangles, sets the cursor, skips the position, presents once and acknowledges once', () => {
		const target = new Recorder();
		handleFrameMessage(
			message(
				record(4, [2, 2, 5, 9], rgba(4)),
				record(3, [1, 1]),
				record(1, [0, 0, 2, 1, 800, 600], rgba(2)),
				record(1, [5, 5, 1, 2, 800, 600], rgba(2))
			),
			target
		);
		expect(target.drawn).toEqual([
			{ x: 0, y: 0, width: 2, height: 1, desktopWidth: 800, desktopHeight: 600 },
			{ x: 5, y: 5, width: 1, height: 2, desktopWidth: 800, desktopHeight: 600 }
		]);
		expect(target.cursors).toEqual(['image 2x2 at 5,9']);
		expect(target.presents).toBe(1);
		expect(target.acks).toBe(1);
		expect(target.refreshes).toBe(0);
	});

	it('maps hidden and default pointers to the CSS cursors "none" and "default"', () => {
		const target = new Recorder();
		handleFrameMessage(message(record(5, [])), target);
		handleFrameMessage(message(record(6, [])), target);
		expect(target.cursors).toEqual(['none', 'default']);
		expect(target.presents).toBe(0);
		expect(target.acks).toBe(2);
	});

	it('draws a malformed message up to the bad record and still acknowledges it', () => {
		const target = new Recorder();
		handleFrameMessage(
			message(record(1, [0, 0, 1, 1, 10, 10], rgba(1)), record(1, [0, 0, 0, 4, 10, 10]), record(5, [])),
			target
		);
		expect(target.drawn).toHaveLength(1);
		expect(target.cursors).toEqual([]);
		expect(target.acks).toBe(1);
		expect(target.refreshes).toBe(1);
	});

	it('acknowledges a message whose drawing fails', () => {
		const target = new Recorder();
		target.failDraw = true;
		expect(() => handleFrameMessage(message(record(1, [0, 0, 1, 1, 2, 2], rgba(1))), target)).toThrow();
		expect(target.acks).toBe(1);
		expect(target.refreshes).toBe(1);
	});

	it('asks for the whole desktop when a message could not be drawn whole, and only then', () => {
		const target = new Recorder();
		handleFrameMessage(message(record(1, [0, 0, 1, 1, 2, 2], rgba(1)), record(6, [])), target);
		expect(target.refreshes).toBe(0);
		const noSurface = new Recorder();
		noSurface.surface = () => null;
		handleFrameMessage(message(record(1, [0, 0, 1, 1, 2, 2], rgba(1))), noSurface);
		expect(noSurface.refreshes).toBe(1);
		handleFrameMessage(message(record(5, [])), noSurface);
		expect(noSurface.refreshes).toBe(1);
		expect(noSurface.acks).toBe(2);
	});

	it('acknowledges every message of a run exactly once, empty ones too', () => {
		const target = new Recorder();
		for (let i = 0; i < 5; i++) handleFrameMessage(i % 2 ? new Uint8Array(0) : message(record(6, [])), target);
		expect(target.acks).toBe(5);
	});
});
