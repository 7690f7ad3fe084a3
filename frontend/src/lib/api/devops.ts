// DevOps tool switches and snippets.
import { invoke } from '$lib/ipc';
import { replyAs } from './args';

export interface Snippet {
	id: string;
	name: string;
	command: string;
	description?: string | null;
	tags?: string[];
}

export const devopsSetEnabled = (tool: string, enabled: boolean) =>
	replyAs<null>(invoke('devops_set_enabled', { tool, enabled }));
export const snippetList = () => replyAs<Snippet[]>(invoke('snippet_list'));
