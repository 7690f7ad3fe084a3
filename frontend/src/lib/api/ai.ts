// AI model list.
import { invoke } from '$lib/ipc';
import { replyAs } from './args';

export interface AiModel {
	id: string;
	name: string;
	description: string;
	context_length: number;
	pricing: { prompt: string; completion: string };
}

export const aiFetchModels = (apiKey: string) => replyAs<AiModel[]>(invoke('ai_fetch_models', { request: { apiKey } }));
