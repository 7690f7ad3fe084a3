// The recipes panel's lists: the installed recipes and the default registry's entries. Both
// outlive the panel; the registry is read the first time the Browse tab opens while it is empty.
import * as api from '$lib/api/recipe';
import type { RecipeEntry, RecipeView } from '$lib/api/recipe';
import { errorText } from '$lib/ipc';

export class RecipeLists {
	installed = $state.raw<RecipeView[]>([]);
	loading = $state(false);
	entries = $state.raw<RecipeEntry[]>([]);
	registryLoading = $state(false);
	registryError = $state<string | null>(null);
	/** The id of the entry being installed. */
	installing = $state<string | null>(null);

	async load(): Promise<void> {
		this.loading = true;
		try {
			this.installed = await api.recipeList();
		} catch (error) {
			console.error('Failed to load recipes:', error);
		} finally {
			this.loading = false;
		}
	}

	// The registry read under way; aborted when the Browse tab or the panel is left, so that a
	// read stalled on the registry answers "Cancelled." and gives its place back.
	private registryRead = new AbortController();

	async loadRegistry(): Promise<void> {
		this.registryRead.abort();
		const read = new AbortController();
		this.registryRead = read;
		this.registryLoading = true;
		this.registryError = null;
		try {
			this.entries = await api.recipeFetchRegistry(null, read.signal);
		} catch (error) {
			if (!read.signal.aborted) this.registryError = errorText(error);
		} finally {
			if (this.registryRead === read) this.registryLoading = false;
		}
	}

	/** Gives up the registry read under way, if any; Browse reads it again when opened. */
	stopRegistry(): void {
		this.registryRead.abort();
		this.registryLoading = false;
	}

	isInstalled(id: string): boolean {
		return this.installed.some((r) => r.id === id);
	}

	/** The installed recipe, or the failure's sentence. */
	async install(entry: RecipeEntry): Promise<RecipeView | string> {
		this.installing = entry.id;
		try {
			const made = await api.recipeInstall(entry);
			await this.load();
			return made;
		} catch (error) {
			return errorText(error);
		} finally {
			this.installing = null;
		}
	}

	/** Null when deleted, else the sentence. */
	async remove(id: string): Promise<string | null> {
		try {
			await api.recipeDelete(id);
			await this.load();
			return null;
		} catch (error) {
			return errorText(error);
		}
	}
}

export const recipeLists = new RecipeLists();
