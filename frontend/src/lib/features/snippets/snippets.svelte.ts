// The snippet store: the saved snippets as the vault answers them, and after every change the
// character tree that the terminals' inline completion looks commands up in.
import * as api from '$lib/api/snippet';
import type { Snippet } from '$lib/api/snippet';
import { errorText } from '$lib/ipc';
import { SnippetIndex } from './completion';

/** The fields of the form: name and command required (trimmed), tags split at commas. */
export interface SnippetForm {
	name: string;
	command: string;
	description: string;
	tags: string;
}

export function emptyForm(): SnippetForm {
	return { name: '', command: '', description: '', tags: '' };
}

export function formOf(snippet: Snippet): SnippetForm {
	return {
		name: snippet.name,
		command: snippet.command,
		description: snippet.description ?? '',
		tags: snippet.tags.join(', ')
	};
}

/** The record the form gives, or null while the name or the command is empty. */
export function fieldsOf(form: SnippetForm): Omit<Snippet, 'id'> | null {
	const name = form.name.trim();
	const command = form.command.trim();
	if (!name || !command) return null;
	const tags = form.tags
		.split(',')
		.map((tag) => tag.trim())
		.filter((tag) => tag !== '');
	const description = form.description.trim();
	return description ? { name, command, description, tags } : { name, command, tags };
}

/** Whether `snippet` matches the search text (name, command and tags, any case). */
export function matches(snippet: Snippet, query: string): boolean {
	const q = query.trim().toLowerCase();
	if (!q) return true;
	return [snippet.name, snippet.command, ...snippet.tags].some((text) => text.toLowerCase().includes(q));
}

/** The text of the "Pasted" toast: the command cut to 40 characters, with "…" when longer. */
export function pastedPreview(command: string): string {
	const chars = [...command];
	return chars.length > 40 ? `${chars.slice(0, 40).join('')}…` : command;
}

export class SnippetStore {
	snippets = $state.raw<Snippet[]>([]);
	loading = $state(false);
	index = $state.raw(new SnippetIndex());
	private loaded = false;

	private set(list: Snippet[]): void {
		this.snippets = list;
		this.index = new SnippetIndex(list);
	}

	async load(): Promise<void> {
		this.loading = true;
		try {
			const list = await api.snippetList();
			this.set(Array.isArray(list) ? list : []);
			this.loaded = true;
		} catch (error) {
			console.error('Failed to load snippets:', error);
		} finally {
			this.loading = false;
		}
	}

	/** Loads for the terminals' completion: once, and again while the list is empty (a list read
	 * while the vault was locked is empty). */
	ensureLoaded(): void {
		if (!this.loading && (!this.loaded || this.snippets.length === 0)) void this.load();
	}

	/** The answer's sentence on failure, else null. */
	async create(fields: Omit<Snippet, 'id'>): Promise<string | null> {
		try {
			const made = await api.snippetCreate(fields);
			this.set([...this.snippets, made]);
			return null;
		} catch (error) {
			return errorText(error);
		}
	}

	async update(snippet: Snippet): Promise<string | null> {
		try {
			const saved = await api.snippetUpdate(snippet);
			this.set(this.snippets.map((s) => (s.id === saved.id ? saved : s)));
			return null;
		} catch (error) {
			return errorText(error);
		}
	}

	async remove(id: string): Promise<string | null> {
		try {
			await api.snippetDelete(id);
			this.set(this.snippets.filter((s) => s.id !== id));
			return null;
		} catch (error) {
			return errorText(error);
		}
	}
}

export const snippetStore = new SnippetStore();
