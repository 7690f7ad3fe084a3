// AI model list.
import { invoke } from '$lib/ipc';

export const aiFetchModels = (apiKey: string) => invoke('ai_fetch_models', { request: { apiKey } });
