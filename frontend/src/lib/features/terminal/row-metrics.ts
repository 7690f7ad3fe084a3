// The terminal widget sizes a row by the font's ascent and descent (as the engine rounds them) and
// centres that box in the row. Some glyphs reach beyond it: the underscore of DejaVu Sans Mono at
// 14px ends a pixel below the descent, so a row of the font's own height clips it away ("x86_64"
// reads "x86 64"). The line height given to the widget here makes every row tall enough for the
// ink of every glyph of the font that the widget draws from it.

/** The font's box as the widget measures it, and the ink reach of the font's glyphs (CSS pixels). */
export interface FontReach {
	ascent: number;
	descent: number;
	inkAscent: number;
	inkDescent: number;
}

/** The glyphs whose ink is measured: printable ASCII and the Latin-1 letters and signs. */
export const MEASURED_GLYPHS = (() => {
	let text = '';
	for (let c = 0x21; c <= 0x7e; c += 1) text += String.fromCharCode(c);
	for (let c = 0xa1; c <= 0xff; c += 1) if (c !== 0xad) text += String.fromCharCode(c);
	return text;
})();

/**
 * The widget's line height (a factor of its measured character height) whose rows hold the ink of
 * every measured glyph; 1 when the font's box already does. The row grows by twice the larger
 * overflow (the box stays centred) and is rounded up to whole pixels of the widget's cell.
 */
export function lineHeightFor(reach: FontReach): number {
	const box = reach.ascent + reach.descent;
	if (!(box > 0)) return 1;
	const overflow = Math.max(0, reach.inkAscent - reach.ascent, reach.inkDescent - reach.descent);
	if (overflow === 0) return 1;
	const charHeight = Math.ceil(box);
	const rowHeight = Math.ceil(box + 2 * overflow);
	// A hair above the exact ratio: the widget floors the product back to whole pixels.
	return rowHeight / charHeight + 1e-6;
}

type Measure = (font: string, text: string) => TextMetrics | null;

function canvasMeasure(): Measure | null {
	if (typeof OffscreenCanvas === 'undefined') return null;
	const context = new OffscreenCanvas(16, 16).getContext('2d');
	if (!context) return null;
	return (font, text) => {
		context.font = font;
		return context.measureText(text);
	};
}

/** The reach of `family` at `size` px, regular and bold together; null when it cannot be measured. */
export function measureReach(
	family: string,
	size: number,
	measure: Measure | null = canvasMeasure()
): FontReach | null {
	if (!measure) return null;
	const regular = measure(`${size}px ${family}`, 'W');
	if (!regular || typeof regular.fontBoundingBoxAscent !== 'number') return null;
	let inkAscent = 0;
	let inkDescent = 0;
	for (const weight of ['', 'bold ']) {
		const ink = measure(`${weight}${size}px ${family}`, MEASURED_GLYPHS);
		if (!ink) return null;
		inkAscent = Math.max(inkAscent, ink.actualBoundingBoxAscent);
		inkDescent = Math.max(inkDescent, ink.actualBoundingBoxDescent);
	}
	return { ascent: regular.fontBoundingBoxAscent, descent: regular.fontBoundingBoxDescent, inkAscent, inkDescent };
}

/** The line height for the widget with this font (1 when the font cannot be measured). */
export function terminalLineHeight(family: string, size: number): number {
	const reach = measureReach(family, size);
	return reach ? lineHeightFor(reach) : 1;
}
