// The AI settings: the vault-held record (API key, service address, default model), the local
// switch and model choice (saved under "quorv-ai-settings"; the key never goes there), and the
// model list of the AI service.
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
	apiKey: string;
	selectedModel: string;
}

class AiSettingsStore {
	vault = $state({
		openrouterApiKey: null as string | null,
		openrouterUrl: null as string | null,
		defaultAiModel: null as string | null,
		loading: false,
		error: null as string | null
	});
	local = $state<LocalAiSettings>({ enabled: false, apiKey: '', selectedModel: '' });
	models = $state({ list: [] as AiModel[], loading: false, error: null as string | null });
	initialised = false;

	/** The title-bar button and the AI panel need the switch, a key and a model. */
	get ready(): boolean {
		return this.local.enabled && this.local.apiKey !== '' && this.local.selectedModel !== '';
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
		ai.vault.openrouterApiKey = all.openrouterApiKey ?? null;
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

/** Sets one local AI setting: the key goes only to the vault, the model to the vault and locally. */
export async function setAiSetting<K extends keyof LocalAiSettings>(key: K, value: LocalAiSettings[K]): Promise<void> {
	ai.local[key] = value;
	if (key === 'apiKey') {
		await saveApiKey(value as string);
		return;
	}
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
	if (ai.vault.openrouterApiKey) ai.local.apiKey = ai.vault.openrouterApiKey;
	ai.local.selectedModel = ai.vault.defaultAiModel ?? DEFAULT_AI_MODEL;
	ai.initialised = true;
}

export async function fetchModels(): Promise<void> {
	if (!ai.local.apiKey) return;
	ai.models.loading = true;
	ai.models.error = null;
	try {
		const list: AiModel[] = await aiFetchModels(ai.local.apiKey);
		ai.models.list = Array.isArray(list) ? list : [];
	} catch (error) {
		ai.models.error = errorText(error);
	} finally {
		ai.models.loading = false;
	}
}
