// The one assistant chat of the window, wired to the AI settings, the active tab's terminal, the
// confirmation dialog and the AI service.
import { aiChat } from '$lib/api/ai';
import { t } from '$lib/i18n/catalogue.svelte';
import { errorText } from '$lib/ipc';
import { ai } from '$lib/stores/ai-settings.svelte';
import { answer, ask, confirmation } from '$lib/stores/confirm.svelte';
import { tabStore } from '$lib/stores/tabs.svelte';
import { terminalReaders } from '$lib/features/terminal/readers';
import { AssistantChat } from './assistant.svelte';
import { approvalMessage } from './approval';
import type { ChatContext } from './prompts';
import { runInTerminal, type TerminalTarget } from './terminal-run';

export const DEFAULT_CHAT_URL = 'https://openrouter.ai/api/v1/chat/completions';

/** The chat address: the setting, else the service's own. */
export function chatUrl(): string {
	return ai.vault.openrouterUrl?.trim() || DEFAULT_CHAT_URL;
}

/** The active tab's terminal: an SSH tab's connection, or a local tab. */
export function activeTerminal(): TerminalTarget | null {
	const tab = tabStore.activeTab;
	if (!tab) return null;
	if (tab.type === 'ssh') return tab.connectionId ? { kind: 'ssh', id: tab.connectionId } : null;
	if (tab.type === 'local') return { kind: 'local', id: tab.id };
	return null;
}

function activeContext(): ChatContext {
	const tab = tabStore.activeTab;
	const context: ChatContext = {};
	if (tab?.type === 'ssh') {
		const login = tab.sshConnectParams;
		if (login?.host) context.host = login.host;
		if (login?.username) context.username = login.username;
		if (tab.detectedOs) context.os = tab.detectedOs;
	}
	const target = activeTerminal();
	const output = target ? terminalReaders.get(target.id)?.read() : undefined;
	if (output?.trim()) context.terminalOutput = output;
	return context;
}

/** The approval question this chat has open (its text), to withdraw it on "Clear chat". */
let openQuestion: string | null = null;

export const assistant = new AssistantChat({
	ready: () => ai.ready,
	chat: (messages) => aiChat(chatUrl(), ai.local.selectedModel, messages),
	approve: async (command, target) => {
		const shown = approvalMessage(command, tabStore.tabs, target, tabStore.activeTab?.id ?? null, {
			where: (label) => t('ai.approve_where', { where: label }),
			otherTab: t('ai.approve_other_tab')
		});
		openQuestion = shown;
		try {
			return await ask(shown, { title: t('ai.approve_title'), confirmLabel: t('ai.run'), cancelLabel: t('ai.stop') });
		} finally {
			if (openQuestion === shown) openQuestion = null;
		}
	},
	withdraw: () => {
		if (openQuestion !== null && confirmation.current?.message === openQuestion) answer(false);
		openQuestion = null;
	},
	terminal: activeTerminal,
	context: activeContext,
	run: (target, command) => runInTerminal(target, command),
	errorText,
	texts: {
		get notConfigured() {
			return t('ai.not_configured_send');
		},
		get refusedControl() {
			return t('ai.refused_control');
		},
		get stillRunning() {
			return t('ai.still_running');
		}
	}
});
