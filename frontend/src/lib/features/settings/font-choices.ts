// The terminal fonts offered in Appearance, their search, and the custom family offer.

export interface FontChoice {
	label: string;
	value: string;
	bundled?: boolean;
}

export const FONT_CHOICES: readonly FontChoice[] = [
	{ label: 'JetBrains Mono', value: 'JetBrains Mono', bundled: true },
	{ label: 'System Monospace', value: 'monospace' },
	{ label: 'SF Mono', value: 'SF Mono' },
	{ label: 'Menlo', value: 'Menlo' },
	{ label: 'Monaco', value: 'Monaco' },
	{ label: 'Cascadia Code', value: 'Cascadia Code' },
	{ label: 'Cascadia Mono', value: 'Cascadia Mono' },
	{ label: 'Consolas', value: 'Consolas' },
	{ label: 'Courier New', value: 'Courier New' },
	{ label: 'DejaVu Sans Mono', value: 'DejaVu Sans Mono' },
	{ label: 'Liberation Mono', value: 'Liberation Mono' },
	{ label: 'Ubuntu Mono', value: 'Ubuntu Mono' },
	{ label: 'Noto Sans Mono', value: 'Noto Sans Mono' },
	{ label: 'Source Code Pro', value: 'Source Code Pro' }
];

/** The fonts whose name contains the search text (any case). */
export function fontsMatching(query: string, fonts: readonly FontChoice[] = FONT_CHOICES): FontChoice[] {
	const q = query.trim().toLowerCase();
	return fonts.filter((f) => f.label.toLowerCase().includes(q));
}

/** The typed family offered as a custom font, or null when it names a listed font (or nothing). */
export function customFont(query: string, fonts: readonly FontChoice[] = FONT_CHOICES): string | null {
	const typed = query.trim();
	if (typed === '') return null;
	const lower = typed.toLowerCase();
	return fonts.some((f) => f.label.toLowerCase() === lower || f.value.toLowerCase() === lower) ? null : typed;
}

/** The CSS family list of a chosen font: one family name, quoted, with monospace behind it. */
export function fontStack(family: string): string {
	if (family === 'monospace') return 'monospace';
	return `"${family.replace(/["\\]/g, '')}", monospace`;
}

export const FONT_SIZE_MIN = 8;
export const FONT_SIZE_MAX = 32;
export const clampFontSize = (size: number) => Math.min(FONT_SIZE_MAX, Math.max(FONT_SIZE_MIN, Math.round(size)));
