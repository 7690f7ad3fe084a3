// Choosing, installing and removing themes from the Appearance page.
import { themeInstall, themeUninstall } from '$lib/api/settings';
import { setSetting, settings } from '$lib/stores/settings.svelte';
import { themes } from '$lib/theme/theme.svelte';
import { validateTheme, type Theme } from '$lib/theme/themes';
import type { ThemeEntry } from './theme-market';

export function chooseSystemTheme(): void {
	setSetting('themeId', undefined);
	setSetting('theme', 'system');
}

export function chooseTheme(theme: Theme): void {
	setSetting('themeId', theme.id);
	setSetting('theme', theme.appearance);
}

/** Installs a registry entry; the downloaded theme must pass the page's own check before it is listed. */
export async function installTheme(entry: ThemeEntry): Promise<Theme> {
	const installed = await themeInstall(entry);
	const check = validateTheme(installed);
	if (!check.ok) throw new Error(check.error);
	const others = themes.installed.filter((theme) => theme.id !== check.theme.id);
	const at = themes.installed.findIndex((theme) => theme.id === check.theme.id);
	themes.installed = at < 0 ? [...others, check.theme] : themes.installed.map((t, i) => (i === at ? check.theme : t));
	return check.theme;
}

/** Removes an installed theme; when it was the chosen one, System takes its place. */
export async function removeTheme(themeId: string): Promise<void> {
	await themeUninstall(themeId);
	themes.installed = themes.installed.filter((theme) => theme.id !== themeId);
	if (settings.themeId === themeId) chooseSystemTheme();
}
