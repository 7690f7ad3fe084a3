import { describe, expect, it } from 'vitest';
import { placeholderFor } from './fit-placeholder';

describe('placeholderFor', () => {
	const texts = { full: 'Snippets durchsuchen', short: 'Suchen' };
	it.each([
		[120, 200, 'Snippets durchsuchen'],
		[200, 200, 'Snippets durchsuchen'],
		[201, 200, 'Suchen'],
		[120, 0, 'Suchen']
	])('a hint %d px wide in %d px shows "%s"', (width, room, shown) => {
		expect(placeholderFor(texts, width, room)).toBe(shown);
	});
});
