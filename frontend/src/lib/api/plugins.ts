// The plugin marketplace and the installed plugins.
import { invoke } from '$lib/ipc';
import { replyAs } from './args';

export const marketplaceFetch = () => invoke('marketplace_fetch');
export const marketplaceInstall = (entry: unknown) => invoke('marketplace_install', { entry });
export const pluginList = () => replyAs<unknown[]>(invoke('plugin_list'));
