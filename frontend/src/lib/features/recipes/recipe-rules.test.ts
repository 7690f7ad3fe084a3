import { describe, expect, it } from 'vitest';
import type { RecipeView } from '$lib/api/recipe';
import { canRun, newRecipeId, recipeMatches, startValues } from './recipe-rules';

function recipe(danger: RecipeView['analysis']['danger'], params: RecipeView['params'] = []): RecipeView {
	return {
		id: 'clean-tmp',
		name: 'Clean tmp',
		description: 'Empties a folder',
		version: '1',
		author: '',
		tags: ['ops'],
		targets: [],
		declaredDanger: null,
		params,
		script: '',
		source: '',
		origin: { kind: 'local' },
		analysis: { danger, found: danger, findings: [], declared: null, understated: false, opaque: [] }
	};
}

describe('recipe rules', () => {
	it('asks for the typed id only from sensitive up', () => {
		expect(canRun(recipe('mutating'), {}, '', true)).toBe(true);
		expect(canRun(recipe('destructive'), {}, '', true)).toBe(false);
		expect(canRun(recipe('destructive'), {}, 'clean-tmp', true)).toBe(true);
		expect(canRun(recipe('sensitive'), {}, 'clean', true)).toBe(false);
		expect(canRun(recipe('benign'), {}, '', false)).toBe(false);
	});

	it('needs every parameter without a default', () => {
		const r = recipe('benign', [
			{ name: 'DIR', label: 'Folder', default: '' },
			{ name: 'KEEP', label: 'Keep', default: '3' }
		]);
		expect(startValues(r)).toEqual({ DIR: '', KEEP: '3' });
		expect(canRun(r, startValues(r), '', true)).toBe(false);
		expect(canRun(r, { DIR: '/tmp/x', KEEP: '' }, '', true)).toBe(true);
	});

	it('searches name, description, id and tags, and names new recipes by time', () => {
		expect(recipeMatches(recipe('benign'), 'OPS')).toBe(true);
		expect(recipeMatches(recipe('benign'), 'folder')).toBe(true);
		expect(recipeMatches(recipe('benign'), 'nothing')).toBe(false);
		expect(newRecipeId(36 * 36)).toBe('recipe-100');
	});
});
