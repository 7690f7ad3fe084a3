import { describe, expect, it } from 'vitest';
import en from '$lib/i18n/catalogues/en';
import { TOOL_PAGES } from '$lib/pages';

describe('the DevOps page registry', () => {
	it('holds each tool once, in one order, with its texts in the catalogue', () => {
		const ids = TOOL_PAGES.map((page) => page.id);
		expect(new Set(ids).size).toBe(ids.length);
		expect(new Set(TOOL_PAGES.map((page) => page.order)).size).toBe(ids.length);
		const catalogue: Record<string, string> = en;
		for (const page of TOOL_PAGES) {
			expect(catalogue, page.id).toHaveProperty([page.labelKey]);
			expect(catalogue, page.id).toHaveProperty([page.descKey]);
		}
	});
});
