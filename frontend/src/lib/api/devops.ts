// DevOps tool switches and snippets.
import { invoke } from '$lib/ipc';

export interface Snippet {
	id: string;
	name: string;
	command: string;
	description?: string | null;
	tags?: string[];
}

export const devopsSetEnabled = (tool: string, enabled: boolean) =>
	invoke<null>('devops_set_enabled', { tool, enabled });
export const snippetList = () => invoke<Snippet[]>('snippet_list');
