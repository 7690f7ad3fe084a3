// Theme records: the two built-in themes and the check every installed theme must pass.

export const UI_KEYS = [
	'bg-primary',
	'bg-secondary',
	'bg-elevated',
	'border',
	'text-primary',
	'text-secondary',
	'text-tertiary',
	'accent',
	'accent-hover',
	'success',
	'warning',
	'danger',
	'surface-hover',
	'surface-active',
	'surface-sunken',
	'surface-strong'
] as const;

export const TERMINAL_KEYS = [
	'background',
	'foreground',
	'cursor',
	'cursorAccent',
	'selectionBackground',
	'selectionForeground',
	'black',
	'red',
	'green',
	'yellow',
	'blue',
	'magenta',
	'cyan',
	'white',
	'brightBlack',
	'brightRed',
	'brightGreen',
	'brightYellow',
	'brightBlue',
	'brightMagenta',
	'brightCyan',
	'brightWhite'
] as const;

export type Appearance = 'dark' | 'light';

export interface Theme {
	id: string;
	name: string;
	appearance: Appearance;
	colors: Record<(typeof UI_KEYS)[number], string>;
	terminal: Record<(typeof TERMINAL_KEYS)[number], string>;
}

export const QUORV_DARK: Theme = {
	id: 'quorv-dark',
	name: 'Quorv Dark',
	appearance: 'dark',
	colors: {
		'bg-primary': '#0a0a0a',
		'bg-secondary': '#141414',
		'bg-elevated': '#1c1c1e',
		border: 'rgba(255, 255, 255, 0.08)',
		'text-primary': '#f5f5f7',
		'text-secondary': '#86868b',
		'text-tertiary': '#6e6e73',
		accent: '#0a84ff',
		'accent-hover': '#409cff',
		success: '#30d158',
		warning: '#ffd60a',
		danger: '#ff453a',
		'surface-hover': 'rgba(255, 255, 255, 0.06)',
		'surface-active': 'rgba(255, 255, 255, 0.10)',
		'surface-sunken': 'rgba(0, 0, 0, 0.20)',
		'surface-strong': 'rgba(255, 255, 255, 0.18)'
	},
	terminal: {
		background: '#0a0a0a',
		foreground: '#f5f5f7',
		cursor: '#0a84ff',
		cursorAccent: '#0a0a0a',
		selectionBackground: 'rgba(10, 132, 255, 0.3)',
		selectionForeground: '#f5f5f7',
		black: '#1d1f21',
		red: '#ff453a',
		green: '#30d158',
		yellow: '#ffd60a',
		blue: '#0a84ff',
		magenta: '#bf5af2',
		cyan: '#64d2ff',
		white: '#f5f5f7',
		brightBlack: '#6e6e73',
		brightRed: '#ff6961',
		brightGreen: '#4ae06a',
		brightYellow: '#ffe566',
		brightBlue: '#409cff',
		brightMagenta: '#da8fff',
		brightCyan: '#8be8ff',
		brightWhite: '#ffffff'
	}
};

export const QUORV_LIGHT: Theme = {
	id: 'quorv-light',
	name: 'Quorv Light',
	appearance: 'light',
	colors: {
		'bg-primary': '#ffffff',
		'bg-secondary': '#f5f5f7',
		'bg-elevated': '#ffffff',
		border: 'rgba(0, 0, 0, 0.06)',
		'text-primary': '#1d1d1f',
		'text-secondary': '#86868b',
		'text-tertiary': '#8e8e93',
		accent: '#007aff',
		'accent-hover': '#0071e3',
		success: '#34c759',
		warning: '#ff9f0a',
		danger: '#ff3b30',
		'surface-hover': 'rgba(0, 0, 0, 0.04)',
		'surface-active': 'rgba(0, 0, 0, 0.08)',
		'surface-sunken': 'rgba(0, 0, 0, 0.03)',
		'surface-strong': 'rgba(0, 0, 0, 0.16)'
	},
	terminal: {
		background: '#ffffff',
		foreground: '#1d1d1f',
		cursor: '#007aff',
		cursorAccent: '#ffffff',
		selectionBackground: 'rgba(0, 122, 255, 0.25)',
		selectionForeground: '#1d1d1f',
		black: '#1d1d1f',
		red: '#d70015',
		green: '#248a3d',
		yellow: '#a05a00',
		blue: '#0040dd',
		magenta: '#9f0d91',
		cyan: '#0071a4',
		white: '#8e8e93',
		brightBlack: '#6e6e73',
		brightRed: '#ff3b30',
		brightGreen: '#2aa348',
		brightYellow: '#c97d07',
		brightBlue: '#007aff',
		brightMagenta: '#af52de',
		brightCyan: '#4397bf',
		brightWhite: '#1d1d1f'
	}
};

export const BUILT_IN_THEMES: readonly Theme[] = [QUORV_DARK, QUORV_LIGHT];

export type ThemeCheck = { ok: true; theme: Theme } | { ok: false; error: string };

function isObject(value: unknown): value is Record<string, unknown> {
	return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function nonEmptyText(value: unknown): boolean {
	return typeof value === 'string' && value !== '';
}

/** Checks a theme record; the first failing rule gives the error. */
export function validateTheme(value: unknown): ThemeCheck {
	if (!isObject(value)) return { ok: false, error: 'Theme must be an object' };
	if (!nonEmptyText(value.id)) return { ok: false, error: 'Missing id' };
	if (!nonEmptyText(value.name)) return { ok: false, error: 'Missing name' };
	if (value.appearance !== 'dark' && value.appearance !== 'light') {
		return { ok: false, error: 'Theme appearance must be "dark" or "light"' };
	}
	if (!isObject(value.colors)) return { ok: false, error: 'Missing colors' };
	if (!isObject(value.terminal)) return { ok: false, error: 'Missing terminal palette' };
	const colors = value.colors;
	const missingColor = UI_KEYS.find((k) => typeof colors[k] !== 'string');
	if (missingColor) return { ok: false, error: `Missing colors.${missingColor}` };
	const terminal = value.terminal;
	const missingTerminal = TERMINAL_KEYS.find((k) => typeof terminal[k] !== 'string');
	if (missingTerminal) return { ok: false, error: `Missing terminal.${missingTerminal}` };
	return { ok: true, theme: value as unknown as Theme };
}

/** The theme the settings ask for: a known `themeId`, else by `theme` ("system", "light", dark). */
export function chooseTheme(
	all: readonly Theme[],
	setting: { theme: string; themeId?: string },
	prefersDark: () => boolean
): Theme {
	const named = setting.themeId ? all.find((t) => t.id === setting.themeId) : undefined;
	if (named) return named;
	if (setting.theme === 'system') return prefersDark() ? QUORV_DARK : QUORV_LIGHT;
	return setting.theme === 'light' ? QUORV_LIGHT : QUORV_DARK;
}
