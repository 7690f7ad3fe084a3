// Settings kept by the back end, colour themes and session-sharing switches.
import { invoke } from '$lib/ipc';
import { opt, replyAs } from './args';
import type { ThemeEntryInput } from './generated/contract';

export type VaultAiSettings = Record<string, string | null>;

export const settingsGetAll = () => replyAs<VaultAiSettings>(invoke('settings_get_all'));
export const settingsSet = (key: string, value: string) => replyAs<null>(invoke('settings_set', { key, value }));
export const themeListInstalled = () => replyAs<unknown[]>(invoke('theme_list_installed'));
export const themeFetchRegistry = (url?: string | null) =>
	replyAs<unknown[]>(invoke('theme_fetch_registry', { url: opt(url) }));
export const themeInstall = (entry: ThemeEntryInput) => invoke('theme_install', { entry });
export const themeUninstall = (themeId: string) => replyAs<null>(invoke('theme_uninstall', { themeId }));
export const shareLoad = () => invoke('share_load');
