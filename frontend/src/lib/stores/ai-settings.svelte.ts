// The AI settings: the vault-held record (service address, default model, and whether an API key
// is stored: the key itself stays in the back end), the local switch and model choice (saved under
// "quorv-ai-settings"), and the model list of the AI service.
import { aiFetchModels } from '$lib/api/ai';
import { settingsGetAll, settingsSet } from '$lib/api/settings';
import { errorText } from '$lib/ipc';

export const AI_STORAGE_KEY = 'quorv-ai-settings';
export const DEFAULT_AI_MODEL = 'anthropic/claude-3.5-sonnet';

/** One model of the AI service's list, as the model picker shows it. */
export interface AiModel {
	id: string;
	name: string;
	description: string;
	context_length: number;
	pricing: { prompt: string; completion: string };
}

export interface LocalAiSettings {
	enabled: boolean;
	/** Whether the vault holds an API key (the page never holds the key). */
	keySet: boolean;
	selectedModel: string;
}

class AiSettingsStore {
	vault = $state({
		hasApiKey: false,
		openrouterUrl: null as string | null,
		defaultAiModel: null as string | null,
		loading: false,
		error: null as string | null
	});
	local = $state<LocalAiSettings>({ enabled: false, keySet: false, selectedModel: '' });
	models = $state({ list: [] as AiModel[], loading: false, error: null as string | null });
	initialised = false;

	/** The title-bar button and the AI panel need the switch, a key and a model. */
	get ready(): boolean {
		return this.local.enabled && this.local.keySet && this.local.selectedModel !== '';
	}
}

export const ai = new AiSettingsStore();

function storage(): Storage | null {
	try {
		return typeof localStorage === 'undefined' ? null : localStorage;
	} catch {
		return null;
	}
}

function saveLocal(): void {
	const { enabled, selectedModel } = ai.local;
	try {
		storage()?.setItem(AI_STORAGE_KEY, JSON.stringify({ enabled, selectedModel }));
	} catch {
		// Storage errors leave the settings as they are.
	}
}

/** Reads the switch and, unless one is already chosen, the model from local storage. */
export function loadLocalAiSettings(): void {
	try {
		const stored = JSON.parse(storage()?.getItem(AI_STORAGE_KEY) ?? 'null') as Partial<LocalAiSettings> | null;
		if (!stored || typeof stored !== 'object') return;
		if (typeof stored.enabled === 'boolean') ai.local.enabled = stored.enabled;
		if (!ai.local.selectedModel && typeof stored.selectedModel === 'string')
			ai.local.selectedModel = stored.selectedModel;
	} catch {
		// Unreadable storage keeps the defaults.
	}
}

export async function loadVaultAiSettings(): Promise<void> {
	ai.vault.loading = true;
	ai.vault.error = null;
	try {
		const all = await settingsGetAll();
		ai.vault.hasApiKey = all.hasOpenrouterApiKey === true;
		ai.vault.openrouterUrl = all.openrouterUrl ?? null;
		ai.vault.defaultAiModel = all.defaultAiModel ?? null;
	} catch (error) {
		ai.vault.error = errorText(error);
		throw error;
	} finally {
		ai.vault.loading = false;
	}
}

export const saveApiKey = (key: string) => settingsSet('openrouter_api_key', key);
export const saveDefaultModel = (model: string) => settingsSet('default_ai_model', model);

/** Stores a typed API key in the vault (an empty one clears it); the page keeps only whether one is set. */
export async function setApiKey(value: string): Promise<void> {
	await saveApiKey(value);
	ai.local.keySet = value !== '';
	ai.vault.hasApiKey = ai.local.keySet;
}

/**
 * Stores a new chat address. The back end keeps the key for the address it was entered with and
 * removes it when the address changes: the page then shows no key, to be entered again.
 */
export async function setChatAddress(value: string): Promise<void> {
	const hadKey = ai.local.keySet || ai.vault.hasApiKey;
	await settingsSet('openrouter_url', value);
	ai.vault.openrouterUrl = value || null;
	if (hadKey) {
		ai.local.keySet = false;
		ai.vault.hasApiKey = false;
	}
}

/** Sets one local AI setting: the model goes to the vault and locally. */
export async function setAiSetting<K extends 'enabled' | 'selectedModel'>(
	key: K,
	value: LocalAiSettings[K]
): Promise<void> {
	ai.local[key] = value;
	if (key === 'selectedModel') await saveDefaultModel(value as string);
	saveLocal();
}

/** Takes the key and model from the vault once per run; a failure leaves it for a later try. */
export async function initialiseAi(): Promise<void> {
	if (ai.initialised) return;
	try {
		await loadVaultAiSettings();
	} catch {
		return;
	}
	ai.local.keySet = ai.vault.hasApiKey;
	ai.local.selectedModel = ai.vault.defaultAiModel ?? DEFAULT_AI_MODEL;
	ai.initialised = true;
}

export async function fetchModels(): Promise<void> {
	if (!ai.local.keySet) return;
	ai.models.loading = true;
	ai.models.error = null;
	try {
		const list: AiModel[] = await aiFetchModels();
		ai.models.list = Array.isArray(list) ? list : [];
	} catch (error) {
		ai.models.error = errorText(error);
	} finally {
		ai.models.loading = false;
	}
}
