// Settings kept by the back end, colour themes and session-sharing switches.
import { invoke } from '$lib/ipc';
import { opt } from './args';

export type VaultAiSettings = Record<string, string | null>;

export const settingsGetAll = () => invoke<VaultAiSettings>('settings_get_all');
export const settingsSet = (key: string, value: string | null) => invoke<null>('settings_set', { key, value });
export const themeListInstalled = () => invoke<unknown[]>('theme_list_installed');
export const themeFetchRegistry = (url?: string | null) => invoke<unknown[]>('theme_fetch_registry', { url: opt(url) });
export const themeInstall = (entry: unknown) => invoke<unknown>('theme_install', { entry });
export const themeUninstall = (themeId: string) => invoke<null>('theme_uninstall', { themeId });
export const shareLoad = () => invoke<unknown>('share_load');
