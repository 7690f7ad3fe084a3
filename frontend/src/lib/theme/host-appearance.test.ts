import { describe, expect, it } from 'vitest';
import { applyTheme, tellHostAppearance } from './theme.svelte';
import { QUORV_DARK, QUORV_LIGHT } from './themes';

describe("the desktop window hears the page's appearance", () => {
	it('posts the appearance to the window handler when there is one', () => {
		const sent: unknown[] = [];
		const win = { webkit: { messageHandlers: { quorvAppearance: { postMessage: (v: unknown) => sent.push(v) } } } };
		tellHostAppearance('dark', win);
		tellHostAppearance('light', win);
		expect(sent).toEqual(['dark', 'light']);
	});

	it.each([
		['a browser', {}],
		['another handler only', { webkit: { messageHandlers: { other: { postMessage: () => {} } } } }],
		[
			'a handler that throws',
			{
				webkit: {
					messageHandlers: {
						quorvAppearance: {
							postMessage: () => {
								throw new Error('gone');
							}
						}
					}
				}
			}
		]
	])('does nothing in %s', (_name, win) => {
		expect(() => tellHostAppearance('dark', win)).not.toThrow();
	});

	it('applying a theme tells the window', () => {
		const sent: unknown[] = [];
		const root = { style: { setProperty: () => {} }, classList: { remove: () => {}, add: () => {} } };
		(globalThis as { window?: unknown }).window = {
			webkit: { messageHandlers: { quorvAppearance: { postMessage: (v: unknown) => sent.push(v) } } }
		};
		try {
			applyTheme(QUORV_LIGHT, root as unknown as HTMLElement);
			applyTheme(QUORV_DARK, root as unknown as HTMLElement);
		} finally {
			delete (globalThis as { window?: unknown }).window;
		}
		expect(sent).toEqual(['light', 'dark']);
	});
});
