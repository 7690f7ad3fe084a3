// The AI service: its model list, and one chat exchange (the page passes the address and the model
// with each call; the back end takes the API key from the vault, the page never holds it; the
// answer is the reply's text).
import * as commands from '$lib/api/generated/commands';
import type { AiMessage } from './generated/contract';

export const aiFetchModels = () => commands.aiFetchModels();
export const aiChat = (url: string, model: string, messages: AiMessage[]) =>
	commands.aiChat({ request: { url, model, messages } });
