// The plugin marketplace and the installed plugins.
import { invoke } from '$lib/ipc';

export const marketplaceFetch = () => invoke<unknown>('marketplace_fetch');
export const marketplaceInstall = (entry: unknown) => invoke<unknown>('marketplace_install', { entry });
export const pluginList = () => invoke<unknown[]>('plugin_list');
