// Closing the window and quitting: the editor is asked about its unsaved edits first (it asks the
// user, who may stay), then the live connections are counted and asked about when there are any;
// then the remote desktops end and the program or page is left. A browser tab has no window to
// destroy and cannot always close itself: there every tab is closed and every SSH connection ended
// before the page says so.
import { quitApp, setCloseToTray } from '$lib/api/app';
import { rdpDisconnectAll, vncDisconnectAll } from '$lib/api/remote';
import { sshDisconnect, sshListConnections } from '$lib/api/ssh';
import { editorLetsQuit } from '$lib/features/editor/quit-check';
import { translate } from '$lib/i18n/catalogue.svelte';
import { errorText } from '$lib/ipc';
import { close, destroy, hide, minimize } from '$lib/shell/window';
import { ask } from '$lib/stores/confirm.svelte';
import { settings } from '$lib/stores/settings.svelte';
import { tabStore } from '$lib/stores/tabs.svelte';
import { toast } from '$lib/stores/toasts.svelte';

export type CloseMode = 'window' | 'quit';

export async function countActiveConnections(): Promise<number> {
	const remote = tabStore.tabs.filter((t) => t.type === 'rdp' || t.type === 'vnc').length;
	try {
		const ssh = await sshListConnections();
		return (Array.isArray(ssh) ? ssh.length : 0) + remote;
	} catch {
		return tabStore.tabs.filter((t) => t.type === 'ssh' && t.connectionId).length + remote;
	}
}

/** The page's own close: its tabs go (with their terminals and connections), then every SSH
 * connection the back end still holds is ended and waited for. */
async function leavePage(): Promise<void> {
	for (const tab of [...tabStore.tabs]) tabStore.closeTab(tab.id);
	const open = await sshListConnections().catch(() => []);
	await Promise.all(open.map((c) => sshDisconnect(c.id).catch(() => {})));
	window.close();
	toast(translate('session.closed_in_page'), 'info', 0);
}

async function exit(mode: CloseMode): Promise<void> {
	try {
		await Promise.all([rdpDisconnectAll().catch(() => {}), vncDisconnectAll().catch(() => {})]);
		if (mode === 'quit') await quitApp();
		else await destroy(leavePage);
	} catch (error) {
		console.error('Exit failed:', error);
	}
}

export async function requestClose(mode: CloseMode): Promise<void> {
	if (!(await editorLetsQuit())) return;
	const count = await countActiveConnections();
	if (count > 0) {
		const go = await ask(translate('session.close_active_message', { count }), {
			title: translate('session.close_active_title'),
			confirmLabel: translate('session.close_anyway'),
			danger: true
		});
		if (!go) return;
	}
	await exit(mode);
}

/**
 * The window's own close request: hide to the tray when asked to, else the close flow. The back end
 * is asked again at each close whether a tray is shown: without one a hidden window could never be
 * brought back, so it is minimised instead. When the window can be neither hidden nor minimised it
 * stays, and the page says why.
 */
export async function onWindowCloseRequested(): Promise<void> {
	if (settings.minimizeToTray) {
		const trayShown = await setCloseToTray(true).then(
			() => true,
			() => false
		);
		try {
			await (trayShown ? hide() : minimize());
		} catch (error) {
			const key = trayShown ? 'titlebar.hide_failed' : 'titlebar.minimize_failed';
			toast(translate(key, { error: errorText(error) }), 'error', 12_000);
		}
		return;
	}
	await requestClose('window');
}

/** The title bar's close button: the same path as the system's close (tray, questions, exit). */
export async function closeWindow(): Promise<void> {
	try {
		await close(onWindowCloseRequested);
	} catch (error) {
		console.error('Exit failed:', error);
	}
}
