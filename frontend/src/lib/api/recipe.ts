// Recipes: the library, previews, the template, the text that runs one, and registries.
import * as commands from '$lib/api/generated/commands';
import { invokeUntil } from '$lib/ipc';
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

export const recipeList = () => commands.recipeList();
export const recipeGet = (id: string) => commands.recipeGet({ id });
export const recipePreview = (source: string) => commands.recipePreview({ source });
export const recipeSave = (source: string) => commands.recipeSave({ source });
export const recipeDelete = (id: string) => commands.recipeDelete({ id });
export const recipeTemplate = (id: string, name: string) => commands.recipeTemplate({ id, name });
/** The text to type into a shell that runs the recipe with these values. */
export const recipePrepare = (id: string, values: Record<string, string>) => commands.recipePrepare({ id, values });
/** A registry's entries; without an address, the default registry's. */
// Given up once `signal` aborts (the Browse tab was left): it then answers "Cancelled.".
export const recipeFetchRegistry = (url?: string | null, signal?: AbortSignal) =>
	signal
		? invokeUntil(signal, 'recipe_fetch_registry', { url: url ?? null })
		: commands.recipeFetchRegistry({ url: url ?? null });
export const recipeInstall = (entry: RecipeEntry) => commands.recipeInstall({ entry });
export const recipeRegistryUrl = () => commands.recipeRegistryUrl();
