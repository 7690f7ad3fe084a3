// DevOps tool switches and snippets.
import { invoke } from '$lib/ipc';
import type { Tool } from './generated/contract';

export const devopsSetEnabled = (tool: Tool, enabled: boolean) => invoke('devops_set_enabled', { tool, enabled });
export const snippetList = () => invoke('snippet_list');
