// Snippets: saved commands kept in the vault.
import * as commands from '$lib/api/generated/commands';
import type { Snippet } from '$lib/api/generated/contract';

export type { Snippet, SnippetScan } from '$lib/api/generated/contract';

/** The saved snippets; empty while the vault is locked. */
export const snippetList = () => commands.snippetList();
export const snippetCreate = (fields: { name: string; command: string; description?: string | null; tags: string[] }) =>
	commands.snippetCreate({
		name: fields.name,
		command: fields.command,
		description: fields.description ?? null,
		tags: fields.tags
	});
export const snippetUpdate = (snippet: Snippet) => commands.snippetUpdate({ snippet });
export const snippetDelete = (snippetId: string) => commands.snippetDelete({ snippetId });
/** The command guard's reading of `command`: its danger, the reason, and whether to ask before typing it. */
export const snippetScan = (command: string) => commands.snippetScan({ command });
