import { describe, expect, it } from 'vitest';
import {
	buttonFractions,
	buttonOffset,
	canvasPoint,
	clampHotSpot,
	fitCanvasBox,
	rdpDesktopSize,
	wheelDelta
} from './geometry';

describe('the RDP desktop size', () => {
	it.each([
		[801, 601, 1.25, 1000, 750],
		[800, 600, 1, 800, 600],
		[801, 601, 1, 800, 600],
		[1000, 700, 2, 2000, 1400],
		[0, 0, 1, 1024, 768],
		[0, 500, 1, 1024, 500],
		[100, 50, 1, 200, 200],
		[5000, 3000, 2, 8192, 6000],
		[333.4, 222.2, 1.5, 500, 332]
	])('%f × %f CSS at ratio %f asks for %i × %i', (w, h, ratio, width, height) => {
		expect(rdpDesktopSize({ width: w, height: h }, ratio)).toEqual({ width, height });
	});
});

describe('pointer positions', () => {
	const rect = { left: 100, top: 50, width: 400, height: 300 };
	it.each([
		[100, 50, 0, 0],
		[300, 200, 400, 300],
		[500, 350, 799, 599],
		[90, 20, 0, 0],
		[900, 900, 799, 599],
		[100.6, 50.3, 1, 1]
	])('client %f,%f is canvas %i,%i on a 800×600 canvas in a 400×300 box', (cx, cy, x, y) => {
		expect(canvasPoint(cx, cy, rect, { width: 800, height: 600 })).toEqual({ x, y });
	});

	it('sends nothing while the box is empty', () => {
		expect(canvasPoint(10, 10, { left: 0, top: 0, width: 0, height: 300 }, { width: 800, height: 600 })).toBeNull();
	});

	it('turns a vertical wheel into ±120, upwards positive', () => {
		expect([wheelDelta(-3), wheelDelta(53), wheelDelta(0)]).toEqual([120, -120, null]);
	});
});

describe('the full-screen button', () => {
	const screen = { width: 1016, height: 716 };
	const button = { width: 100, height: 100 };
	it('places fractions of the free space 8 px from the edges, and reads them back', () => {
		expect(buttonOffset({ x: 0, y: 0 }, screen, button)).toEqual({ left: 8, top: 8 });
		expect(buttonOffset({ x: 1, y: 1 }, screen, button)).toEqual({ left: 908, top: 608 });
		expect(buttonOffset({ x: 0.5, y: 0.25 }, screen, button)).toEqual({ left: 458, top: 158 });
		expect(buttonOffset({ x: 7, y: -2 }, screen, button)).toEqual({ left: 908, top: 8 });
		expect(buttonFractions(458, 158, screen, button)).toEqual({ x: 0.5, y: 0.25 });
		expect(buttonFractions(-50, 5000, screen, button)).toEqual({ x: 0, y: 1 });
		expect(buttonFractions(50, 50, { width: 50, height: 50 }, button)).toEqual({ x: 0, y: 0 });
	});
});

describe('cursor hot spots', () => {
	it('keeps the hot spot on the image', () => {
		expect(clampHotSpot(40, 2, 32, 32)).toEqual({ x: 31, y: 2 });
		expect(clampHotSpot(3, 99, 16, 8)).toEqual({ x: 3, y: 7 });
		expect(clampHotSpot(0, 0, 1, 1)).toEqual({ x: 0, y: 0 });
	});
});

describe('the canvas in its box', () => {
	it.each([
		[1000, 750, 800, 600, 1.25, 800, 600],
		[1920, 1080, 960, 600, 1, 960, 540],
		[640, 480, 1000, 800, 1, 640, 480],
		[800, 1600, 400, 400, 2, 200, 400],
		[1024, 768, 0, 600, 1, 0, 0]
	])('a %i×%i desktop in a %i×%i box at ratio %f is shown at %f×%f', (cw, ch, bw, bh, ratio, w, h) => {
		expect(fitCanvasBox({ width: cw, height: ch }, { width: bw, height: bh }, ratio)).toEqual({ width: w, height: h });
	});
});
