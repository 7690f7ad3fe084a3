import { beforeEach, describe, expect, it, vi } from 'vitest';

const backend = vi.hoisted(() => ({
	vault: {} as Record<string, string | boolean | null>,
	fail: null as string | null,
	sets: [] as [string, string | null][]
}));

vi.mock('$lib/api/settings', () => ({
	settingsGetAll: async () => {
		if (backend.fail) throw backend.fail;
		return backend.vault;
	},
	settingsSet: async (key: string, value: string | null) => void backend.sets.push([key, value])
}));
vi.mock('$lib/api/ai', () => ({ aiFetchModels: async () => [] }));

import {
	AI_STORAGE_KEY,
	DEFAULT_AI_MODEL,
	ai,
	initialiseAi,
	loadLocalAiSettings,
	setAiSetting,
	setApiKey
} from './ai-settings.svelte';

const stored = new Map<string, string>();
vi.stubGlobal('localStorage', {
	getItem: (key: string) => stored.get(key) ?? null,
	setItem: (key: string, value: string) => void stored.set(key, value),
	removeItem: (key: string) => void stored.delete(key)
});

beforeEach(() => {
	stored.clear();
	Object.assign(backend, { vault: {}, fail: null, sets: [] });
	Object.assign(ai.local, { enabled: false, keySet: false, selectedModel: '' });
	ai.initialised = false;
});

describe('AI settings', () => {
	it('keeps the API key in the vault only and the model in both places', async () => {
		await setAiSetting('enabled', true);
		await setApiKey('sk-or-secret');
		await setAiSetting('selectedModel', 'openai/gpt-4o');
		expect(backend.sets).toEqual([
			['openrouter_api_key', 'sk-or-secret'],
			['default_ai_model', 'openai/gpt-4o']
		]);
		expect(stored.get(AI_STORAGE_KEY)).not.toContain('sk-or-secret');
		expect(JSON.parse(stored.get(AI_STORAGE_KEY)!)).toEqual({ enabled: true, selectedModel: 'openai/gpt-4o' });
		expect(ai.ready).toBe(true);
		// The page keeps only that a key is set.
		expect(JSON.stringify(ai)).not.toContain('sk-or-secret');
		expect(ai.local.keySet).toBe(true);
	});

	it.each([
		{ vault: { hasOpenrouterApiKey: true, defaultAiModel: 'meta/llama' }, key: true, model: 'meta/llama' },
		{ vault: { hasOpenrouterApiKey: false, defaultAiModel: null }, key: false, model: DEFAULT_AI_MODEL }
	])('takes the key and model from the vault once ($model)', async ({ vault, key, model }) => {
		backend.vault = vault;
		await initialiseAi();
		expect(ai.local.keySet).toBe(key);
		expect(ai.local.selectedModel).toBe(model);
		backend.vault = { hasOpenrouterApiKey: !key, defaultAiModel: 'other' };
		await initialiseAi();
		expect(ai.local.keySet).toBe(key);
	});

	it('tries again after a failed start and keeps the error text', async () => {
		backend.fail = 'The vault is locked.';
		await initialiseAi();
		expect(ai.vault.error).toBe('The vault is locked.');
		expect(ai.initialised).toBe(false);
		backend.fail = null;
		backend.vault = { hasOpenrouterApiKey: true, defaultAiModel: null };
		await initialiseAi();
		expect(ai.local.keySet).toBe(true);
	});

	it('loads the switch, and the stored model only when none is chosen yet', () => {
		stored.set(AI_STORAGE_KEY, JSON.stringify({ enabled: true, selectedModel: 'stored/model' }));
		ai.local.selectedModel = 'vault/model';
		loadLocalAiSettings();
		expect(ai.local).toMatchObject({ enabled: true, selectedModel: 'vault/model' });
		ai.local.selectedModel = '';
		loadLocalAiSettings();
		expect(ai.local.selectedModel).toBe('stored/model');
	});
});
