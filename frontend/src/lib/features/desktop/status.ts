// The session's state as the view shows it, from the "rdp-status-<id>" / "vnc-status-<id>" events
// and the connect command's answer.
import { errorText, UNTRUSTED_TAG } from '$lib/ipc/errors';
import { translate } from '$lib/i18n/catalogue.svelte';

export type ViewState = 'connecting' | 'connected' | 'closed' | 'error';

export interface ViewStatus {
	state: ViewState;
	message: string;
}

/** The view's status after one status event; null for a payload it does not know. */
export function statusFromEvent(payload: unknown): ViewStatus | null {
	if (typeof payload !== 'object' || payload === null) return null;
	const record = payload as { state?: unknown; reason?: unknown; message?: unknown };
	switch (record.state) {
		case 'connected':
		case 'loggedIn':
			return { state: 'connected', message: '' };
		case 'closed':
			return { state: 'closed', message: typeof record.reason === 'string' ? record.reason : '' };
		case 'error':
			return { state: 'error', message: typeof record.message === 'string' ? record.message : '' };
		default:
			return null;
	}
}

/** The view's status after a refused connect. */
export function statusFromConnectError(error: unknown): ViewStatus {
	const text = errorText(error);
	return { state: 'error', message: text.includes(UNTRUSTED_TAG) ? translate('pwmanager.untrusted_reopen') : text };
}

/** True when the connect was refused because this build has no such sessions yet. */
export function isNotBuilt(error: unknown): boolean {
	return /is not available in this build yet/.test(errorText(error));
}
