// Connecting a saved session: the checks before the connect dialog, and what a successful SSH
// connect leaves behind (the tab, the notice, the detected system).
import * as commands from '$lib/api/generated/commands';
import * as sessionsApi from '$lib/api/sessions';
import type { SavedSession } from '$lib/api/sessions';
import { sshDetectOs, type SshConnectParams } from '$lib/api/ssh';
import type { UntrustedRefs } from '$lib/api/generated/contract';
import { approval } from '$lib/features/pwmanager/approval.svelte';
import { translate } from '$lib/i18n/catalogue.svelte';
import { loadSessions, normaliseSession, sessionList } from '$lib/features/sidebar/sessions.svelte';
import { sessionLogRequest } from '$lib/stores/settings-record';
import { settings } from '$lib/stores/settings.svelte';
import { tabStore } from '$lib/stores/tabs.svelte';
import { toast } from '$lib/stores/toasts.svelte';
import { shell } from '$lib/stores/ui.svelte';
import { onFirstPicture } from '$lib/features/desktop/first-picture';
import { holdsReferences, tabTitle } from './connect-rules';
import { rdpTitle, savedRdpParams, type RdpSessionParams } from './rdp-connect';
import { savedVncParams, sessionsToApprove, type VncSessionParams } from './vnc-connect';

/** A program the connection runs instead of the login shell, and the title of its tab. */
export interface ShellRequest {
	command: string;
	title: string;
}

/** The session the connect dialog shows (null: closed), and the program it runs there, if any. */
class ConnectDialogState {
	session = $state<SavedSession | null>(null);
	shellRequest = $state<ShellRequest | null>(null);
}

export const connectDialog = new ConnectDialogState();

/** What the settings decide for every SSH connect: the shell set-up, the login message, the log. */
export function connectSettings() {
	return {
		injectColors: settings.typeShellSetup,
		showLoginMessage: settings.showLoginMessage,
		sessionLog: sessionLogRequest(settings)
	};
}

async function findSession(sessionId: string): Promise<SavedSession | null> {
	const listed = sessionList.sessions.find((s) => s.id === sessionId);
	if (listed) return listed;
	try {
		return normaliseSession(await sessionsApi.sessionGet(sessionId));
	} catch {
		return null;
	}
}

/**
 * Asks the user to approve the password-manager entries `session` would use (and, for a VNC
 * session, those of the SSH session it goes through), when any still wait for approval; false when
 * one is refused. A failed check is skipped; the back end checks again when it connects.
 */
async function approved(session: SavedSession): Promise<boolean> {
	for (const sessionId of sessionsToApprove(session, sessionList.sessions, holdsReferences)) {
		let question: UntrustedRefs | null;
		try {
			question = await commands.sessionUntrustedSecretRefs({ sessionId });
		} catch {
			continue;
		}
		if (question !== null && !(await approval.ask(question))) return false;
	}
	return true;
}

/** Connects the saved session `sessionId`: SSH sessions open the connect dialog. */
export async function connectSavedSession(sessionId: string): Promise<void> {
	shell.sidebarSection = 'sessions';
	shell.sidebarCollapsed = false;
	const session = await findSession(sessionId);
	if (!session) {
		toast(translate('connect.session_missing'), 'error');
		return;
	}
	if (!(await approved(session))) return;
	const kind = session.kind ?? 'ssh';
	if (kind === 'rdp') {
		// A stored password or reference opens the desktop at once; otherwise the dialog asks for one.
		const params = savedRdpParams(session);
		if (params) openRdpTab(params, session);
		else connectDialog.session = session;
		return;
	}
	if (kind === 'vnc') {
		openVncTab(savedVncParams(session), session);
		return;
	}
	if (kind !== 'ssh') {
		toast(translate('connect.wsl_unavailable'), 'warning', 8000);
		return;
	}
	connectDialog.session = session;
}

/**
 * Connects the saved SSH session `sessionId` through its connect flow, running `request.command`
 * there (colour set-up off) in a tab titled `request.title`.
 */
export async function connectSessionShell(sessionId: string, request: ShellRequest): Promise<void> {
	connectDialog.shellRequest = request;
	await connectSavedSession(sessionId);
	if (!connectDialog.session) connectDialog.shellRequest = null;
}

/** The connect record with the requested program in place of the login shell. */
export function withShellRequest(params: SshConnectParams, request: ShellRequest | null): SshConnectParams {
	return request ? { ...params, shell: request.command, injectColors: false } : params;
}

/** Opens the SSH tab of a successful connect and says so; detects the remote system when unknown. */
export function openSshTab(params: SshConnectParams, session: SavedSession | null, title?: string): string {
	shell.page = 'terminal';
	const tabId = tabStore.openTab('ssh', {
		title: title ?? tabTitle(params),
		connectionId: params.id,
		sessionName: session?.name,
		detectedOs: session?.detected_os ?? undefined,
		sshConnectParams: params
	});
	if (session) {
		toast(translate('session.connected_toast', { name: session.name }), 'success');
		if (!session.detected_os) void detectOs(params.id, session.id);
	}
	return tabId;
}

/** Opens an RDP tab "user@host" whose view connects with `params`; says so for a saved session. */
export function openRdpTab(params: RdpSessionParams, session: SavedSession | null): string {
	shell.page = 'terminal';
	const tabId = tabStore.openTab('rdp', {
		title: rdpTitle(params),
		sessionName: session?.name,
		detectedOs: session ? (session.detected_os ?? 'windows') : undefined,
		rdpConnectParams: params
	});
	if (session) announceWhenShown(tabId, session.name);
	return tabId;
}

/** Opens a VNC tab titled with the host whose view connects with `params`; says so for a saved session. */
export function openVncTab(params: VncSessionParams, session: SavedSession | null): string {
	shell.page = 'terminal';
	const tabId = tabStore.openTab('vnc', {
		title: params.host,
		sessionName: session?.name,
		detectedOs: session?.detected_os ?? undefined,
		vncConnectParams: params
	});
	if (session) announceWhenShown(tabId, session.name);
	return tabId;
}

/**
 * Says "Connected to <name>" once the desktop tab `tabId` shows its first picture, not before: the
 * server checks the password, and the user answers the certificate question, after the tab is open.
 */
function announceWhenShown(tabId: string, name: string): void {
	onFirstPicture(tabId, () => toast(translate('session.connected_toast', { name }), 'success'));
}

/** Asks the remote system's id, shows it on the tab and keeps it with the session; failures are ignored. */
async function detectOs(connectionId: string, sessionId: string): Promise<void> {
	try {
		const os = await sshDetectOs(connectionId);
		if (!os) return;
		tabStore.setDetectedOs(connectionId, os);
		const stored = normaliseSession(await sessionsApi.sessionGet(sessionId));
		await sessionsApi.sessionUpdate({ ...stored, detected_os: os });
		await loadSessions();
	} catch {
		// The system stays unknown; the next connect asks again.
	}
}
