// The AI service: its model list, and one chat exchange (the page passes the address and the model
// with each call; the back end takes the API key from the vault, the page never holds it; the
// answer is the reply's text).
import { invoke } from '$lib/ipc';
import type { AiMessage } from './generated/contract';

export const aiFetchModels = () => invoke('ai_fetch_models', {});
export const aiChat = (url: string, model: string, messages: AiMessage[]) =>
	invoke('ai_chat', { request: { url, model, messages } });
