// The rules of the recipes panel that need no view: searching, the danger badge, what a run
// needs before it may go, and the id of a new recipe.
import type { DangerLevel, RecipeEntry, RecipeView } from '$lib/api/recipe';

/** The catalogue key of a danger level's label. */
export function dangerKey(level: DangerLevel): string {
	return `recipes.danger_${level}`;
}

const ORDER: DangerLevel[] = ['benign', 'mutating', 'sensitive', 'unknown', 'destructive'];

/** The level's place on the scale, lowest first. */
export function dangerRank(level: DangerLevel): number {
	return ORDER.indexOf(level);
}

/** A level that asks the user to type the recipe's id before it runs (unknown: the guard cannot tell what a line does). */
export function needsTypedId(level: DangerLevel): boolean {
	return level === 'sensitive' || level === 'unknown' || level === 'destructive';
}

function contains(texts: (string | undefined | null)[], query: string): boolean {
	const q = query.trim().toLowerCase();
	if (!q) return true;
	return texts.some((text) => (text ?? '').toLowerCase().includes(q));
}

/** Installed recipes: name, description, id and tags. */
export function recipeMatches(recipe: RecipeView, query: string): boolean {
	return contains([recipe.name, recipe.description, recipe.id, ...recipe.tags], query);
}

/** Registry entries: name, description and tags. */
export function entryMatches(entry: RecipeEntry, query: string): boolean {
	return contains([entry.name, entry.description, ...entry.tags], query);
}

/** The id of a new recipe: "recipe-" and the time in milliseconds in base 36. */
export function newRecipeId(now: number = Date.now()): string {
	return `recipe-${now.toString(36)}`;
}

/** The starting values of a run: every parameter's default. */
export function startValues(recipe: RecipeView): Record<string, string> {
	return Object.fromEntries(recipe.params.map((p) => [p.name, p.default]));
}

/** Whether a run may go: a terminal, every parameter filled (or defaulted), and the typed id when asked. */
export function canRun(
	recipe: RecipeView,
	values: Record<string, string>,
	typedId: string,
	hasTerminal: boolean
): boolean {
	if (!hasTerminal) return false;
	if (recipe.params.some((p) => !(values[p.name] ?? '').trim() && !p.default)) return false;
	return !needsTypedId(recipe.analysis.danger) || typedId === recipe.id;
}
