// The plugin marketplace and the installed plugins.
import { invoke } from '$lib/ipc';

export const marketplaceFetch = () => invoke('marketplace_fetch');
export const marketplaceInstall = (entry: unknown) => invoke('marketplace_install', { entry });
export const pluginList = () => invoke('plugin_list');
