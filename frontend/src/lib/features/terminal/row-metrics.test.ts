import { describe, expect, it } from 'vitest';
import { lineHeightFor, measureReach, MEASURED_GLYPHS } from './row-metrics';

/** The row height in pixels the widget makes of a line height, for a character of `box` pixels. */
const rowOf = (box: number, lineHeight: number) => Math.floor(Math.ceil(box) * lineHeight);

describe('terminal row height', () => {
	it.each([
		// DejaVu Sans Mono at 14px in Chromium: box 13 + 3, the underscore reaches 4 below.
		{ name: 'an underscore below the descent', reach: [13, 3, 10, 4], row: 18 },
		{ name: 'everything inside the box', reach: [13, 3, 12, 3], row: 16 },
		{ name: 'an accent above the ascent', reach: [11, 3, 12, 3], row: 16 },
		{ name: 'fractional metrics', reach: [12.6, 3.4, 12, 3.9], row: 17 },
		{ name: 'both ways, the larger decides', reach: [15, 4, 16, 6], row: 23 }
	])('$name', ({ reach: [ascent, descent, inkAscent, inkDescent], row }) => {
		const lineHeight = lineHeightFor({ ascent, descent, inkAscent, inkDescent });
		expect(rowOf(ascent + descent, lineHeight)).toBe(row);
		// The box centred in the row holds the ink above and below.
		const top = (row - (ascent + descent)) / 2;
		expect(top + ascent - inkAscent).toBeGreaterThanOrEqual(0);
		expect(top + ascent + inkDescent).toBeLessThanOrEqual(row + 0.5);
	});

	it('keeps 1 for a font that cannot be measured', () => {
		expect(lineHeightFor({ ascent: 0, descent: 0, inkAscent: 5, inkDescent: 5 })).toBe(1);
		expect(measureReach('monospace', 14, null)).toBeNull();
	});

	it('measures the regular and bold ink of every glyph, in the font the widget uses', () => {
		const asked: string[] = [];
		const reach = measureReach('"Mono", monospace', 14, (font, text) => {
			asked.push(`${font}|${text === MEASURED_GLYPHS ? 'glyphs' : text}`);
			const bold = font.startsWith('bold ');
			return {
				fontBoundingBoxAscent: 13,
				fontBoundingBoxDescent: 3,
				actualBoundingBoxAscent: bold ? 14 : 12,
				actualBoundingBoxDescent: bold ? 3 : 4
			} as TextMetrics;
		});
		expect(reach).toEqual({ ascent: 13, descent: 3, inkAscent: 14, inkDescent: 4 });
		expect(asked).toEqual([
			'14px "Mono", monospace|W',
			'14px "Mono", monospace|glyphs',
			'bold 14px "Mono", monospace|glyphs'
		]);
		expect(MEASURED_GLYPHS).toContain('_');
	});
});
