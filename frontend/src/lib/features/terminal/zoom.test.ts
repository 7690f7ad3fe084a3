import { describe, expect, it } from 'vitest';
import { PinchZoom, clampFontSize, wheelStep, zoomStep } from './zoom';

describe('terminal zoom', () => {
	it.each([
		[14, 1, 15],
		[14, -1, 13],
		[32, 1, 32],
		[8, -1, 8],
		[7, 1, 8],
		[40, -1, 32]
	])('a step %i from %i gives %i, never beyond 8..32', (size, step, next) => {
		expect(zoomStep(size, step)).toBe(next);
	});

	it('a step at a limit leaves the size unchanged (so nothing is saved)', () => {
		expect(zoomStep(32, 1)).toBe(32);
		expect(zoomStep(8, -1)).toBe(8);
	});

	it('zooms in for an upward wheel and out otherwise', () => {
		expect(wheelStep(-120)).toBe(1);
		expect(wheelStep(120)).toBe(-1);
		expect(wheelStep(0)).toBe(-1);
		expect(clampFontSize(13.6)).toBe(14);
	});

	it('a pinch steps each time the distance changes by more than a factor 1.1 since the last step', () => {
		const pinch = new PinchZoom();
		pinch.start(100);
		expect(pinch.move(109)).toBe(0);
		expect(pinch.move(111)).toBe(1);
		expect(pinch.move(120)).toBe(0);
		expect(pinch.move(123)).toBe(1);
		expect(pinch.move(112)).toBe(0);
		expect(pinch.move(110)).toBe(-1);
		pinch.end();
		expect(pinch.move(500)).toBe(0);
	});
});
