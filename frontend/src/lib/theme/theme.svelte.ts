// The theme store: the current theme, the installed ones, and applying a theme to the root
// element's colour tokens and dark/light class.
import { themeListInstalled } from '$lib/api/settings';
import { BUILT_IN_THEMES, QUORV_DARK, UI_KEYS, validateTheme, type Theme } from './themes';

class ThemeStore {
	current = $state.raw<Theme>(QUORV_DARK);
	installed = $state.raw<Theme[]>([]);
	get all(): Theme[] {
		return [...BUILT_IN_THEMES, ...this.installed];
	}
}

export const themes = new ThemeStore();

export function applyTheme(theme: Theme, root: HTMLElement = document.documentElement): void {
	for (const key of UI_KEYS) {
		const value = theme.colors[key];
		if (value) root.style.setProperty(`--color-${key}`, value);
	}
	root.classList.remove('dark', 'light');
	root.classList.add(theme.appearance);
	themes.current = theme;
	tellHostAppearance(theme.appearance);
}

/**
 * Tells the desktop window the page's appearance, so that what the window itself draws (the menu
 * bar) is dark while the page is. Only the desktop window offers the handler; elsewhere nothing.
 */
export function tellHostAppearance(
	appearance: string,
	win: unknown = typeof window === 'undefined' ? undefined : window
): void {
	const handler = (win as { webkit?: { messageHandlers?: Record<string, { postMessage?: unknown }> } } | undefined)
		?.webkit?.messageHandlers?.quorvAppearance;
	if (typeof handler?.postMessage !== 'function') return;
	try {
		(handler.postMessage as (value: string) => void).call(handler, appearance);
	} catch {
		// A window that cannot take the message keeps its own look.
	}
}

export async function loadInstalledThemes(): Promise<void> {
	try {
		const list = await themeListInstalled();
		themes.installed = (Array.isArray(list) ? list : []).flatMap((entry) => {
			const check = validateTheme(entry);
			return check.ok ? [check.theme] : [];
		});
	} catch (error) {
		console.error('Could not read installed themes:', error);
	}
}

/** Publishes `__quorvEdges` and applies the shell's insets when it offers them. */
export function installEdges(root: HTMLElement = document.documentElement): void {
	const setEdges = (text: string) => {
		if (typeof text !== 'string') return;
		const parts = text.split(' ');
		if (parts.length !== 4 || !parts.every((p) => /^\d+(\.\d+)?$/.test(p))) return;
		const [top, right, bottom, left] = parts;
		root.style.setProperty('--edge-top', `${top}px`);
		root.style.setProperty('--edge-right', `${right}px`);
		root.style.setProperty('--edge-bottom', `${bottom}px`);
		root.style.setProperty('--edge-left', `${left}px`);
	};
	window.__quorvEdges = setEdges;
	if (window.QuorvEdges && typeof window.QuorvEdges.get === 'function') setEdges(window.QuorvEdges.get());
}
