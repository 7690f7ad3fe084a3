// The plugin marketplace and the installed plugins.
import * as commands from '$lib/api/generated/commands';
import { invokeUntil } from '$lib/ipc';
import type { MarketplaceEntryInput, PluginConfigInput } from './generated/contract';

// Given up once `signal` aborts (the marketplace was left): it then answers "Cancelled.".
export const marketplaceFetch = (signal?: AbortSignal) =>
	signal ? invokeUntil(signal, 'marketplace_fetch') : commands.marketplaceFetch();
export const marketplaceInstall = (entry: MarketplaceEntryInput) => commands.marketplaceInstall({ entry });
export const marketplaceUninstall = (pluginId: string) => commands.marketplaceUninstall({ pluginId });
export const marketplaceGetUrl = () => commands.marketplaceGetUrl();
export const marketplaceSetUrl = (url: string) => commands.marketplaceSetUrl({ url });
export const marketplaceLoadUrl = () => commands.marketplaceLoadUrl();
export const marketplaceResetUrl = () => commands.marketplaceResetUrl();
export const pluginList = () => commands.pluginList();
export const pluginDiscover = () => commands.pluginDiscover();
export const pluginLoad = (pluginId: string) => commands.pluginLoad({ pluginId });
export const pluginUnload = (pluginId: string) => commands.pluginUnload({ pluginId });
export const pluginReload = (pluginId: string) => commands.pluginReload({ pluginId });
export const pluginCallAction = (pluginId: string, action: string, params: unknown = {}) =>
	commands.pluginCallAction({ pluginId, action, params });
export const pluginGetUi = (pluginId: string) => commands.pluginGetUi({ pluginId });
export const pluginDispatchHook = (eventName: string, data: unknown) =>
	commands.pluginDispatchHook({ eventName, data });
export const pluginGetConfig = (pluginId: string) => commands.pluginGetConfig({ pluginId });
export const pluginSetConfig = (config: PluginConfigInput) => commands.pluginSetConfig({ config });
export const pluginGetDir = () => commands.pluginGetDir();
export const pluginSetDir = (dir: string) => commands.pluginSetDir({ dir });
