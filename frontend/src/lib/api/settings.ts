// Settings kept by the back end, colour themes and session-sharing switches.
import { invoke, invokeUntil } from '$lib/ipc';
import { opt } from './args';
import type { ThemeEntryInput } from './generated/contract';

export const settingsGetAll = () => invoke('settings_get_all');
export const settingsSet = (key: string, value: string) => invoke('settings_set', { key, value });
export const themeListInstalled = () => invoke('theme_list_installed');
// Given up once `signal` aborts (the gallery was closed): it then answers "Cancelled.".
export const themeFetchRegistry = (url?: string | null, signal?: AbortSignal) =>
	signal
		? invokeUntil(signal, 'theme_fetch_registry', { url: opt(url) })
		: invoke('theme_fetch_registry', { url: opt(url) });
export const themeInstall = (entry: ThemeEntryInput) => invoke('theme_install', { entry });
export const themeUninstall = (themeId: string) => invoke('theme_uninstall', { themeId });
export const shareLoad = () => invoke('share_load');
export const settingsGet = (key: string) => invoke('settings_get', { key });
