// The rules of connecting a saved SSH session: which credentials it holds, the arguments of one
// attempt, and when a failed attempt asks for a password instead of the refused key.
import type { AuthMethodInput, JumpHostConfigInput, ProxyConfigInput } from '$lib/api/generated/contract';
import type { SavedSession } from '$lib/api/sessions';
import type { JumpHopParams, SessionLogRequest, SshAuthWord, SshConnectParams, SshLogin } from '$lib/api/ssh';

/** The error prefix of a connect that needs password-manager entries approved first. */
export const UNTRUSTED_PREFIX = 'PWMANAGER_UNTRUSTED:';

/** The word `ssh_connect` reads for a stored authentication. */
export function authWord(auth: AuthMethodInput): SshAuthWord {
	return auth.type === 'Key' ? 'key' : auth.type === 'Agent' ? 'agent' : 'password';
}

/** Whether a session's login, a jump hop's or its proxy take a secret from a password manager. */
export function holdsReferences(session: Pick<SavedSession, 'auth_method' | 'jump_chain' | 'proxy'>): boolean {
	const refOf = (auth: AuthMethodInput) =>
		auth.type === 'Password' ? !!auth.password_ref : auth.type === 'Key' ? !!auth.passphrase_ref : false;
	return (
		refOf(session.auth_method) ||
		(session.jump_chain ?? []).some((hop) => refOf(hop.auth_method)) ||
		!!session.proxy?.password_ref
	);
}

/** Whether the session can try to connect without asking first (it holds a credential or uses the agent). */
export function startsAtOnce(auth: AuthMethodInput): boolean {
	switch (auth.type) {
		case 'Agent':
			return true;
		case 'Password':
			return !!auth.password || !!auth.password_ref;
		case 'Key':
			return !!auth.passphrase || !!auth.passphrase_ref || !!auth.path?.trim() || !!auth.key_id;
	}
}

/** The stored secret the dialog shows in its field: none when a reference replaces it. */
export function storedSecret(auth: AuthMethodInput): string {
	if (auth.type === 'Password') return auth.password_ref ? '' : (auth.password ?? '');
	if (auth.type === 'Key') return auth.passphrase_ref ? '' : (auth.passphrase ?? '');
	return '';
}

/** What the connect dialog adds to the stored session for one attempt. */
export interface AttemptInput {
	id: string;
	/** The typed password or passphrase ('' when none). */
	secret: string;
	/** The password typed after the server refused the key; null while none is asked. */
	fallbackPassword: string | null;
	cols: number;
	rows: number;
	injectColors: boolean;
	showLoginMessage: boolean;
	sessionLog: SessionLogRequest | null;
}

const none = <T>(value: T | undefined | null): T | null => (value === undefined ? null : value);
const text = (value: string | undefined | null): string | null => (value ? value : null);

/** A login at `host` with `auth`'s method and no credentials yet. */
function bareLogin(host: string, port: number, username: string, auth: AuthMethodInput): SshLogin {
	return {
		host,
		port,
		username,
		authMethod: authWord(auth),
		password: null,
		passwordRef: null,
		keyPath: null,
		keyId: null,
		keyPassphrase: null,
		keyPassphraseRef: null
	};
}

function hopParams(hop: JumpHostConfigInput): JumpHopParams {
	const auth = hop.auth_method;
	const base: JumpHopParams = bareLogin(hop.host, hop.port, hop.username, auth);
	if (auth.type === 'Password') {
		base.passwordRef = none(auth.password_ref);
		base.password = base.passwordRef ? null : text(auth.password);
	} else if (auth.type === 'Key') {
		base.keyPath = text(auth.path?.trim());
		base.keyId = text(auth.key_id);
		base.keyPassphraseRef = none(auth.passphrase_ref);
		base.keyPassphrase = base.keyPassphraseRef ? null : text(auth.passphrase);
	}
	return base;
}

function proxyParams(proxy: ProxyConfigInput | null | undefined): ProxyConfigInput | null {
	if (!proxy) return null;
	const ref = none(proxy.password_ref);
	return {
		proxy_type: proxy.proxy_type,
		host: proxy.host,
		port: proxy.port,
		username: text(proxy.username),
		password: ref ? null : text(proxy.password),
		password_ref: ref
	};
}

/**
 * The arguments of one attempt to connect `session`. While a fallback password is asked, the
 * attempt logs in with that password; otherwise with the session's own method, the typed secret
 * taking the place of the stored reference.
 */
export function attemptParams(session: SavedSession, input: AttemptInput): SshConnectParams {
	const stored = session.auth_method;
	const fallback = input.fallbackPassword !== null;
	const auth: AuthMethodInput = fallback ? { type: 'Password' } : stored;
	const params: SshConnectParams = {
		...bareLogin(session.host, session.port, session.username, auth),
		id: input.id,
		cols: input.cols,
		rows: input.rows,
		shell: text(session.shell),
		injectColors: input.injectColors,
		sessionLog: input.sessionLog,
		showLoginMessage: input.showLoginMessage,
		tryAgentKeys: !fallback && stored.type === 'Key' && session.try_agent_keys === true,
		sshOptions: none(session.ssh_options),
		sessionId: session.id,
		jumpChain: session.jump_chain?.length ? session.jump_chain.map(hopParams) : null,
		proxy: proxyParams(session.proxy)
	};
	if (fallback) {
		params.password = input.fallbackPassword;
	} else if (stored.type === 'Password') {
		params.password = text(input.secret);
		if (params.password === null) params.passwordRef = none(stored.password_ref);
	} else if (stored.type === 'Key') {
		params.keyPath = text(stored.path?.trim());
		params.keyId = params.keyPath ? null : text(stored.key_id);
		params.keyPassphrase = text(input.secret);
		if (params.keyPassphrase === null) params.keyPassphraseRef = none(stored.passphrase_ref);
	}
	return params;
}

/**
 * Whether a failed attempt should ask for a password instead: the server refused the login (the
 * text names "auth" and a refusal), it was not a passphrase problem, the session does not log in
 * with a password already, and no password is being asked yet.
 */
export function asksFallbackPassword(error: string, auth: AuthMethodInput, askingFallback: boolean): boolean {
	if (askingFallback || auth.type === 'Password') return false;
	const lower = error.toLowerCase();
	if (!lower.includes('auth') || lower.includes('passphrase')) return false;
	return ['reject', 'fail', 'denied'].some((word) => lower.includes(word));
}

/** Whether a connect failed because password-manager entries must be approved first. */
export function needsApproval(error: string): boolean {
	return error.includes(UNTRUSTED_PREFIX);
}

/** "user@host" as SSH tabs are titled. */
export function tabTitle(params: Pick<SshConnectParams, 'username' | 'host'>): string {
	return `${params.username}@${params.host}`;
}
