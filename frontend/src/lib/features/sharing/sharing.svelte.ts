// The page's sharing store, wired to the back end's sharing settings and to the terminal tabs.
import * as commands from '$lib/api/generated/commands';
import { ptyWrite } from '$lib/api/pty';
import { sshSend } from '$lib/api/ssh';
import type { IceServerInput } from '$lib/api/generated/contract';
import { tabStore } from '$lib/stores/tabs.svelte';
import { terminalReaders } from '$lib/features/terminal/readers';
import { sharingSupported } from './peer';
import { ShareStore, shareSettingsOf } from './share-store.svelte';

export { sharingSupported };

function readerOf(tabId: string) {
	const tab = tabStore.tabs.find((t) => t.id === tabId);
	if (!tab) return undefined;
	return terminalReaders.get(tab.type === 'ssh' ? (tab.connectionId ?? tab.id) : tab.id);
}

export const sharing = new ShareStore({
	load: async () => shareSettingsOf(await commands.shareLoad()),
	setEnabled: async (enabled) => shareSettingsOf(await commands.shareSetEnabled({ enabled })),
	setIceServers: async (servers) =>
		shareSettingsOf(await commands.shareSetIceServers({ servers: servers as IceServerInput[] })),
	resetIceServers: async () => shareSettingsOf(await commands.shareResetIceServers()),
	size: (tabId) => readerOf(tabId)?.size() ?? null,
	title: (tabId) => tabStore.tabs.find((t) => t.id === tabId)?.title ?? '',
	write: (tabId, data) => {
		const tab = tabStore.tabs.find((t) => t.id === tabId);
		if (!tab) return;
		const sent = tab.type === 'ssh' && tab.connectionId ? sshSend(tab.connectionId, data) : ptyWrite(tab.id, data);
		sent.catch((error) => console.error('[Sharing] Failed to write the other side’s input:', error));
	}
});

/** Whether this page can share terminals (the native window here has no peer connections). */
export const canShare = sharingSupported();
