// Settings kept by the back end, colour themes and session-sharing switches.
import * as commands from '$lib/api/generated/commands';
import { invokeUntil } from '$lib/ipc';
import { opt } from './args';
import type { ThemeEntryInput } from './generated/contract';

export const settingsGetAll = () => commands.settingsGetAll();
export const settingsSet = (key: string, value: string) => commands.settingsSet({ key, value });
export const themeListInstalled = () => commands.themeListInstalled();
// Given up once `signal` aborts (the gallery was closed): it then answers "Cancelled.".
export const themeFetchRegistry = (url?: string | null, signal?: AbortSignal) =>
	signal
		? invokeUntil(signal, 'theme_fetch_registry', { url: opt(url) })
		: commands.themeFetchRegistry({ url: opt(url) });
export const themeInstall = (entry: ThemeEntryInput) => commands.themeInstall({ entry });
export const themeUninstall = (themeId: string) => commands.themeUninstall({ themeId });
export const shareLoad = () => commands.shareLoad();
export const settingsGet = (key: string) => commands.settingsGet({ key });
