// AI model list.
import { invoke } from '$lib/ipc';

export interface AiModel {
	id: string;
	name: string;
	description: string;
	context_length: number;
	pricing: { prompt: string; completion: string };
}

export const aiFetchModels = (apiKey: string) => invoke<AiModel[]>('ai_fetch_models', { request: { apiKey } });
