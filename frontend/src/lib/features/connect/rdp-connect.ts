// The record an RDP tab connects with, taken from a saved session: the typed password, else the
// stored password, else the session's password-manager reference (resolved by the back end).
import type { RdpTabParams } from '$lib/api/remote';
import type { SavedSession } from '$lib/api/sessions';

export type RdpSessionParams = Omit<RdpTabParams, 'id'>;

/** The tab title of a desktop: "user@host". */
export function rdpTitle(params: { username: string; host: string }): string {
	return `${params.username}@${params.host}`;
}

/**
 * The record of the saved RDP session `session`, with `typed` as its password when one was typed;
 * null when there is neither a password nor a reference to connect with.
 */
export function savedRdpParams(session: SavedSession, typed = ''): RdpSessionParams | null {
	const auth = session.auth_method;
	const reference = auth.type === 'Password' ? (auth.password_ref ?? null) : null;
	const stored = auth.type === 'Password' && !reference ? (auth.password ?? '') : '';
	const password = typed || stored;
	const passwordRef = typed ? null : reference;
	if (!password && !passwordRef) return null;
	const remote = session.remote_app;
	return {
		host: session.host,
		port: session.port,
		username: session.username,
		password: passwordRef ? '' : password,
		passwordRef,
		sessionId: session.id,
		domain: session.domain ?? '',
		sharePath: session.share_path ?? null,
		...(remote?.program
			? { remoteApp: { program: remote.program, arguments: remote.arguments, workingDir: remote.working_dir } }
			: {}),
		width: 0,
		height: 0
	};
}

/** Whether the typed password is kept with the session: asked to, no reference used, and new. */
export function keepsTypedPassword(session: SavedSession, typed: string, remember: boolean): boolean {
	const auth = session.auth_method;
	if (!remember || !typed || (auth.type === 'Password' && auth.password_ref)) return false;
	return auth.type !== 'Password' || auth.password !== typed;
}

/** The RDP quick-connect form. */
export interface RdpQuickForm {
	host: string;
	port: string;
	username: string;
	password: string;
	domain: string;
	/** RemoteApp: a program the server starts on its own instead of the whole desktop. */
	remoteProgram: string;
	remoteArguments: string;
	remoteWorkingDir: string;
}

export const newRdpQuickForm = (): RdpQuickForm => ({
	host: '',
	port: '3389',
	username: '',
	password: '',
	domain: '',
	remoteProgram: '',
	remoteArguments: '',
	remoteWorkingDir: ''
});

/** Connect is offered once a host and a user name are typed. */
export const canConnectRdp = (form: RdpQuickForm): boolean => !!form.host.trim() && !!form.username.trim();

/** The record a quick-connect desktop tab connects with; an unreadable port is the standard one. */
export function rdpQuickParams(form: RdpQuickForm): RdpSessionParams {
	const typed = form.port.trim();
	const port = /^\d{1,5}$/.test(typed) && Number(typed) >= 1 && Number(typed) <= 65535 ? Number(typed) : 3389;
	const domain = form.domain.trim();
	const program = form.remoteProgram.trim();
	// The argument text goes as typed: the program reads its own quoting.
	const remoteApp = program
		? { program, arguments: form.remoteArguments, workingDir: form.remoteWorkingDir.trim() }
		: undefined;
	return {
		host: form.host.trim(),
		port,
		username: form.username.trim(),
		password: form.password,
		...(domain ? { domain } : {}),
		...(remoteApp ? { remoteApp } : {}),
		width: 0,
		height: 0
	};
}
