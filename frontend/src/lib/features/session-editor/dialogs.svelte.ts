// Which of the session dialogs is open: the session editor (new or for a stored session) and
// quick connect (possibly with an address filled in), the RDP quick connect and the serial console.
import * as sessionsApi from '$lib/api/sessions';
import type { SavedSession } from '$lib/api/sessions';
import { normaliseSession, sessionList } from '$lib/features/sidebar/sessions.svelte';
import { translate } from '$lib/i18n/catalogue.svelte';
import { toast } from '$lib/stores/toasts.svelte';
import { shell } from '$lib/stores/ui.svelte';
import type { Address } from './quick-connect';

class SessionDialogs {
	editorOpen = $state(false);
	/** The edited session; null for a new one. */
	edited = $state<SavedSession | null>(null);
	quickOpen = $state(false);
	quickPrefill = $state<Partial<Address>>({});
	rdpQuickOpen = $state(false);
	serialOpen = $state(false);
}

export const sessionDialogs = new SessionDialogs();

function showSessions(): void {
	shell.sidebarSection = 'sessions';
	shell.sidebarCollapsed = false;
}

export function openNewSession(): void {
	showSessions();
	sessionDialogs.edited = null;
	sessionDialogs.editorOpen = true;
}

export async function openEditSession(sessionId: string): Promise<void> {
	showSessions();
	let session = sessionList.sessions.find((s) => s.id === sessionId) ?? null;
	if (!session) {
		try {
			session = normaliseSession(await sessionsApi.sessionGet(sessionId));
		} catch {
			toast(translate('connect.session_missing'), 'error');
			return;
		}
	}
	sessionDialogs.edited = session;
	sessionDialogs.editorOpen = true;
}

/** Opens the RDP quick connect: a desktop from typed details, without saving a session. */
export function openRdpQuickConnect(): void {
	showSessions();
	sessionDialogs.rdpQuickOpen = true;
}

/** Opens the serial console form: a terminal tab on a serial line of this machine. */
export function openSerialConnect(): void {
	sessionDialogs.serialOpen = true;
}

export function openQuickConnect(prefill: Partial<Address> = {}): void {
	showSessions();
	sessionDialogs.quickPrefill = prefill;
	sessionDialogs.quickOpen = true;
}
