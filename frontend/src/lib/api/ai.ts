// The AI service: its model list, and one chat exchange (the page passes the address, the key and
// the model with each call; the answer is the reply's text).
import { invoke } from '$lib/ipc';
import type { AiMessage } from './generated/contract';

export const aiFetchModels = (apiKey: string) => invoke('ai_fetch_models', { request: { apiKey } });
export const aiChat = (url: string, apiKey: string, model: string, messages: AiMessage[]) =>
	invoke('ai_chat', { request: { url, apiKey, model, messages } });
