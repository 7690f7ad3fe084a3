// Recipes: the library, previews, the template, the text that runs one, and registries.
import { invoke, invokeUntil } from '$lib/ipc';
import type { RecipeEntry } from '$lib/api/generated/contract';

export type {
	DangerLevel,
	PreparedRecipe,
	RecipeEntry,
	RecipeFinding,
	RecipeOrigin,
	RecipeParam,
	RecipeScan,
	RecipeView
} from '$lib/api/generated/contract';

export const recipeList = () => invoke('recipe_list');
export const recipeGet = (id: string) => invoke('recipe_get', { id });
export const recipePreview = (source: string) => invoke('recipe_preview', { source });
export const recipeSave = (source: string) => invoke('recipe_save', { source });
export const recipeDelete = (id: string) => invoke('recipe_delete', { id });
export const recipeTemplate = (id: string, name: string) => invoke('recipe_template', { id, name });
/** The text to type into a shell that runs the recipe with these values. */
export const recipePrepare = (id: string, values: Record<string, string>) => invoke('recipe_prepare', { id, values });
/** A registry's entries; without an address, the default registry's. */
// Given up once `signal` aborts (the Browse tab was left): it then answers "Cancelled.".
export const recipeFetchRegistry = (url?: string | null, signal?: AbortSignal) =>
	signal
		? invokeUntil(signal, 'recipe_fetch_registry', { url: url ?? null })
		: invoke('recipe_fetch_registry', { url: url ?? null });
export const recipeInstall = (entry: RecipeEntry) => invoke('recipe_install', { entry });
export const recipeRegistryUrl = () => invoke('recipe_registry_url');
