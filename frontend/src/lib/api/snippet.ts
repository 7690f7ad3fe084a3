// Snippets: saved commands kept in the vault.
import { invoke } from '$lib/ipc';
import type { Snippet } from '$lib/api/generated/contract';

export type { Snippet } from '$lib/api/generated/contract';

/** The saved snippets; empty while the vault is locked. */
export const snippetList = () => invoke('snippet_list');
export const snippetCreate = (fields: { name: string; command: string; description?: string | null; tags: string[] }) =>
	invoke('snippet_create', {
		name: fields.name,
		command: fields.command,
		description: fields.description ?? null,
		tags: fields.tags
	});
export const snippetUpdate = (snippet: Snippet) => invoke('snippet_update', { snippet });
export const snippetDelete = (snippetId: string) => invoke('snippet_delete', { snippetId });
