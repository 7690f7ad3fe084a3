// DevOps tool switches and snippets.
import { invoke } from '$lib/ipc';

export const devopsSetEnabled = (tool: string, enabled: boolean) => invoke('devops_set_enabled', { tool, enabled });
export const snippetList = () => invoke('snippet_list');
