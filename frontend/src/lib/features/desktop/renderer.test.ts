import { describe, expect, it } from 'vitest';
import { clipRect } from './renderer';
import type { RectRecord } from './frame-decoder';

/** A rectangle whose pixel i holds the bytes i, i, i, 255. */
function rect(x: number, y: number, width: number, height: number): RectRecord {
	const pixels = new Uint8Array(width * height * 4);
	for (let i = 0; i < width * height; i++) pixels.set([i, i, i, 255], i * 4);
	return { kind: 'rect', x, y, width, height, desktopWidth: 0, desktopHeight: 0, pixels };
}
const firstBytes = (pixels: Uint8Array) => Array.from(pixels.filter((_, i) => i % 4 === 0));

describe('rectangles reaching past the texture', () => {
	it.each([
		// x, y, w, h inside a 10 × 8 texture → the part kept and its pixels' indices
		[8, 0, 4, 2, 2, 2, [0, 1, 4, 5]],
		[0, 6, 3, 3, 3, 2, [0, 1, 2, 3, 4, 5]],
		[9, 7, 3, 3, 1, 1, [0]],
		[0, 0, 2, 2, 2, 2, [0, 1, 2, 3]]
	])('%i,%i %i×%i keeps %i×%i', (x, y, w, h, keptW, keptH, indices) => {
		const clipped = clipRect(rect(x, y, w, h), 10, 8);
		expect([clipped.width, clipped.height]).toEqual([keptW, keptH]);
		expect(firstBytes(clipped.pixels)).toEqual(indices);
	});
});
