// The plugin marketplace and the installed plugins.
import { invoke, invokeUntil } from '$lib/ipc';
import type { MarketplaceEntryInput, PluginConfigInput } from './generated/contract';

// Given up once `signal` aborts (the marketplace was left): it then answers "Cancelled.".
export const marketplaceFetch = (signal?: AbortSignal) =>
	signal ? invokeUntil(signal, 'marketplace_fetch') : invoke('marketplace_fetch');
export const marketplaceInstall = (entry: MarketplaceEntryInput) => invoke('marketplace_install', { entry });
export const marketplaceUninstall = (pluginId: string) => invoke('marketplace_uninstall', { pluginId });
export const marketplaceGetUrl = () => invoke('marketplace_get_url');
export const marketplaceSetUrl = (url: string) => invoke('marketplace_set_url', { url });
export const marketplaceLoadUrl = () => invoke('marketplace_load_url');
export const marketplaceResetUrl = () => invoke('marketplace_reset_url');
export const pluginList = () => invoke('plugin_list');
export const pluginDiscover = () => invoke('plugin_discover');
export const pluginLoad = (pluginId: string) => invoke('plugin_load', { pluginId });
export const pluginUnload = (pluginId: string) => invoke('plugin_unload', { pluginId });
export const pluginReload = (pluginId: string) => invoke('plugin_reload', { pluginId });
export const pluginCallAction = (pluginId: string, action: string, params: unknown = {}) =>
	invoke('plugin_call_action', { pluginId, action, params });
export const pluginGetUi = (pluginId: string) => invoke('plugin_get_ui', { pluginId });
export const pluginDispatchHook = (eventName: string, data: unknown) =>
	invoke('plugin_dispatch_hook', { eventName, data });
export const pluginGetConfig = (pluginId: string) => invoke('plugin_get_config', { pluginId });
export const pluginSetConfig = (config: PluginConfigInput) => invoke('plugin_set_config', { config });
export const pluginGetDir = () => invoke('plugin_get_dir');
export const pluginSetDir = (dir: string) => invoke('plugin_set_dir', { dir });
