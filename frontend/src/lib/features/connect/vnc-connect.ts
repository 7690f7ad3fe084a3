// The record a VNC tab connects with, taken from a saved session: its stored password, or its
// password-manager reference (resolved by the back end), and the SSH session it goes through.
import type { VncTabParams } from '$lib/api/remote';
import type { SavedSession } from '$lib/api/sessions';

export type VncSessionParams = Omit<VncTabParams, 'id'>;

/** The record of the saved VNC session `session`; a session without a password connects with none. */
export function savedVncParams(session: SavedSession): VncSessionParams {
	const auth = session.auth_method;
	const passwordRef = auth.type === 'Password' ? (auth.password_ref ?? null) : null;
	const stored = auth.type === 'Password' ? (auth.password ?? '') : '';
	return {
		host: session.host,
		port: session.port,
		password: passwordRef ? '' : stored,
		passwordRef,
		sessionId: session.id,
		viaSessionId: session.via_session_id || null
	};
}

/**
 * The saved sessions whose password-manager entries must be approved before `session` connects:
 * itself when it holds references; for a VNC session through an SSH session, that session when the
 * list does not hold it (its references are unknown here) or when it holds references.
 */
export function sessionsToApprove(
	session: SavedSession,
	listed: readonly SavedSession[],
	holdsReferences: (s: SavedSession) => boolean
): string[] {
	const ids = holdsReferences(session) ? [session.id] : [];
	const via = session.kind === 'vnc' ? session.via_session_id : null;
	if (via && via !== session.id) {
		const known = listed.find((s) => s.id === via);
		if (!known || holdsReferences(known)) ids.push(via);
	}
	return ids;
}
