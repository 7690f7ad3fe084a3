// The session editor's form: its defaults, loading a stored session into it, switching the kind,
// and the record it saves. Keys are file paths here; password-manager references are kept as
// loaded but cannot be picked in this build.
import type {
	AuthMethodInput,
	JumpHostConfigInput,
	ProxyConfigInput,
	RemoteAppProgramInput,
	SecretRefInput,
	SessionKind,
	SshOptionsInput
} from '$lib/api/generated/contract';
import type { NewSession, SavedSession } from '$lib/api/sessions';

export type EditorAuth = 'Password' | 'Key' | 'Agent' | 'Manager';
export type ProxyType = 'socks5' | 'socks4' | 'http';

export const DEFAULT_PORTS: Record<SessionKind, string> = { ssh: '22', rdp: '3389', vnc: '5900', wsl: '0' };

export interface HopForm {
	host: string;
	port: string;
	username: string;
	auth: EditorAuth;
	password: string;
	keyPath: string;
	passphrase: string;
	passwordRef: SecretRefInput | null;
	passphraseRef: SecretRefInput | null;
}

export interface EditorForm {
	kind: SessionKind;
	name: string;
	host: string;
	port: string;
	username: string;
	auth: EditorAuth;
	password: string;
	keyPath: string;
	keyId: string;
	passphrase: string;
	passwordRef: SecretRefInput | null;
	passphraseRef: SecretRefInput | null;
	tryAgentKeys: boolean;
	shell: string;
	sshOptions: SshOptionsInput | null;
	tags: string;
	folderId: string;
	jumpOn: boolean;
	hops: HopForm[];
	proxyOn: boolean;
	proxyType: ProxyType;
	proxyHost: string;
	proxyPort: string;
	proxyUser: string;
	proxyPassword: string;
	proxyPasswordRef: SecretRefInput | null;
	domain: string;
	rdpOs: 'windows' | 'linux';
	sharePath: string;
	/** RemoteApp: a program the server starts on its own instead of the whole desktop. */
	remoteProgram: string;
	remoteArguments: string;
	remoteWorkingDir: string;
	viaSessionId: string;
	wslDistro: string;
}

export function newHop(): HopForm {
	return {
		host: '',
		port: '22',
		username: 'root',
		auth: 'Password',
		password: '',
		keyPath: '',
		passphrase: '',
		passwordRef: null,
		passphraseRef: null
	};
}

export function newForm(): EditorForm {
	return {
		kind: 'ssh',
		name: '',
		host: '',
		port: '22',
		username: '',
		auth: 'Password',
		password: '',
		keyPath: '',
		keyId: '',
		passphrase: '',
		passwordRef: null,
		passphraseRef: null,
		tryAgentKeys: false,
		shell: '',
		sshOptions: null,
		tags: '',
		folderId: '',
		jumpOn: false,
		hops: [],
		proxyOn: false,
		proxyType: 'socks5',
		proxyHost: '127.0.0.1',
		proxyPort: '9050',
		proxyUser: '',
		proxyPassword: '',
		proxyPasswordRef: null,
		domain: '',
		rdpOs: 'windows',
		sharePath: '',
		remoteProgram: '',
		remoteArguments: '',
		remoteWorkingDir: '',
		viaSessionId: '',
		wslDistro: ''
	};
}

function authOf(auth: AuthMethodInput): EditorAuth {
	return auth.type === 'Password' && auth.password_ref ? 'Manager' : auth.type;
}

/** The login fields a session and each of its jump hosts have in the form. */
function loginOf(a: AuthMethodInput): Omit<HopForm, 'host' | 'port' | 'username'> {
	return {
		auth: authOf(a),
		password: a.type === 'Password' ? (a.password ?? '') : '',
		keyPath: a.type === 'Key' ? (a.path ?? '') : '',
		passphrase: a.type === 'Key' ? (a.passphrase ?? '') : '',
		passwordRef: a.type === 'Password' ? (a.password_ref ?? null) : null,
		passphraseRef: a.type === 'Key' ? (a.passphrase_ref ?? null) : null
	};
}

function hopOf(hop: JumpHostConfigInput): HopForm {
	return { host: hop.host, port: String(hop.port), username: hop.username, ...loginOf(hop.auth_method) };
}

/** The form of a stored session. */
export function formOf(s: SavedSession): EditorForm {
	const a = s.auth_method;
	const f = newForm();
	const proxy = s.proxy;
	return {
		...f,
		kind: s.kind ?? 'ssh',
		name: s.name,
		host: s.host,
		port: String(s.port),
		username: s.username,
		...loginOf(a),
		keyId: a.type === 'Key' ? (a.key_id ?? '') : '',
		tryAgentKeys: s.try_agent_keys === true,
		shell: s.shell ?? '',
		sshOptions: s.ssh_options ?? null,
		tags: (s.tags ?? []).join(', '),
		folderId: s.folder_id ?? '',
		jumpOn: (s.jump_chain ?? []).length > 0,
		hops: (s.jump_chain ?? []).map(hopOf),
		proxyOn: !!proxy,
		proxyType: (['socks5', 'socks4', 'http'].includes(proxy?.proxy_type ?? '')
			? proxy?.proxy_type
			: 'socks5') as ProxyType,
		proxyHost: proxy?.host ?? f.proxyHost,
		proxyPort: proxy ? String(proxy.port) : f.proxyPort,
		proxyUser: proxy?.username ?? '',
		proxyPassword: proxy?.password ?? '',
		proxyPasswordRef: proxy?.password_ref ?? null,
		domain: s.domain ?? '',
		rdpOs: s.detected_os === 'linux' ? 'linux' : 'windows',
		sharePath: s.share_path ?? '',
		remoteProgram: s.remote_app?.program ?? '',
		remoteArguments: s.remote_app?.arguments ?? '',
		remoteWorkingDir: s.remote_app?.working_dir ?? '',
		viaSessionId: s.via_session_id ?? '',
		wslDistro: s.wsl_distro ?? ''
	};
}

/** Switches the kind: a default (or empty) port follows, "root" is only an SSH user name. A new
 * session's user name starts empty: the user names the account. */
export function switchKind(form: EditorForm, kind: SessionKind): EditorForm {
	const next = { ...form, kind };
	if (form.port === '' || form.port === DEFAULT_PORTS[form.kind]) next.port = DEFAULT_PORTS[kind];
	if (kind !== 'ssh' && form.username === 'root') next.username = '';
	return next;
}

/** Whether the form can be saved (the save itself may still refuse it, see `saveProblem`). */
export function isValid(form: EditorForm): boolean {
	if (!form.name.trim()) return false;
	if (form.kind === 'wsl' ? !form.wslDistro.trim() : !form.host.trim()) return false;
	if ((form.kind === 'ssh' || form.kind === 'rdp') && !form.username.trim()) return false;
	return true;
}

/** The catalogue key of why the form cannot be saved, or null. */
export function saveProblem(form: EditorForm): string | null {
	if (form.kind !== 'ssh') return null;
	const unpicked = (auth: EditorAuth, ref: SecretRefInput | null) => auth === 'Manager' && !ref;
	if (unpicked(form.auth, form.passwordRef)) return 'session.manager_pick_entry';
	if (form.jumpOn && form.hops.some((h) => unpicked(h.auth, h.passwordRef))) return 'session.manager_pick_entry';
	return null;
}

const parsePort = (text: string, fallback: number) => {
	const n = Number(text.trim());
	return text.trim() !== '' && Number.isInteger(n) && n >= 0 && n <= 65535 ? n : fallback;
};
const trimmedOrNull = (text: string) => text.trim() || null;

/** The port the session is saved with. */
export function savedPort(form: EditorForm): number {
	if (form.kind === 'wsl') return 0;
	return parsePort(form.port, parsePort(DEFAULT_PORTS[form.kind], 22));
}

function keyAuth(path: string, keyId: string, passphrase: string, ref: SecretRefInput | null): AuthMethodInput {
	const auth: AuthMethodInput = { type: 'Key' };
	if (!keyId && path.trim()) auth.path = path.trim();
	if (keyId) auth.key_id = keyId;
	if (passphrase && !(auth.path && ref)) auth.passphrase = passphrase;
	if (ref && !keyId) auth.passphrase_ref = ref;
	return auth;
}

/** The stored authentication of the form. */
export function savedAuth(form: EditorForm): AuthMethodInput {
	if (form.kind === 'wsl') return { type: 'Password' };
	if (form.kind !== 'ssh') {
		return form.passwordRef
			? { type: 'Password', password_ref: form.passwordRef }
			: { type: 'Password', ...(form.password ? { password: form.password } : {}) };
	}
	switch (form.auth) {
		case 'Password':
			return { type: 'Password', ...(form.password ? { password: form.password } : {}) };
		case 'Manager':
			return { type: 'Password', password_ref: form.passwordRef };
		case 'Key':
			return keyAuth(form.keyPath, form.keyId, form.passphrase, form.passphraseRef);
		case 'Agent':
			return { type: 'Agent' };
	}
}

function hopAuth(hop: HopForm): AuthMethodInput {
	switch (hop.auth) {
		case 'Password':
			return { type: 'Password', ...(hop.password ? { password: hop.password } : {}) };
		case 'Manager':
			return { type: 'Password', password_ref: hop.passwordRef };
		case 'Key': {
			const auth: AuthMethodInput = { type: 'Key', path: hop.keyPath.trim() };
			if (hop.passphrase && !hop.passphraseRef) auth.passphrase = hop.passphrase;
			if (hop.passphraseRef) auth.passphrase_ref = hop.passphraseRef;
			return auth;
		}
		case 'Agent':
			return { type: 'Agent' };
	}
}

/** The jump chain the form saves: null when off, empty or not SSH. */
export function savedJumpChain(form: EditorForm): JumpHostConfigInput[] | null {
	if (form.kind !== 'ssh' || !form.jumpOn || form.hops.length === 0) return null;
	return form.hops.map((hop) => ({
		host: hop.host.trim(),
		port: parsePort(hop.port, 22),
		username: hop.username.trim(),
		auth_method: hopAuth(hop)
	}));
}

/** The proxy the form saves: null when off or not SSH. */
export function savedProxy(form: EditorForm): ProxyConfigInput | null {
	if (form.kind !== 'ssh' || !form.proxyOn) return null;
	return {
		proxy_type: form.proxyType,
		host: form.proxyHost.trim(),
		port: parsePort(form.proxyPort, 9050),
		username: trimmedOrNull(form.proxyUser),
		password: form.proxyPasswordRef ? null : form.proxyPassword || null,
		password_ref: form.proxyPasswordRef
	};
}

/** The SSH options kept: the stored record when it was imported or has lines (no editor for them here). */
function savedSshOptions(form: EditorForm): SshOptionsInput | null {
	const o = form.sshOptions;
	if (form.kind !== 'ssh' || !o) return null;
	return o.imported || (o.lines ?? []).length > 0 ? o : null;
}

/** The RemoteApp program an RDP session keeps: null without a typed program (program and folder
 * trimmed, the argument text as typed: the program reads its own quoting). */
export function savedRemoteApp(form: EditorForm): RemoteAppProgramInput | null {
	const program = form.remoteProgram.trim();
	if (form.kind !== 'rdp' || !program) return null;
	return { program, arguments: form.remoteArguments, working_dir: form.remoteWorkingDir.trim() };
}

export const splitTags = (text: string) =>
	text
		.split(',')
		.map((t) => t.trim())
		.filter(Boolean);

/** The record `session_update` gets for an edited session. */
export function updatedSession(form: EditorForm, stored: SavedSession): SavedSession {
	const ssh = form.kind === 'ssh';
	return {
		...stored,
		name: form.name.trim(),
		host: form.kind === 'wsl' ? form.host.trim() || 'wsl' : form.host.trim(),
		port: savedPort(form),
		username: form.kind === 'vnc' ? '' : form.username.trim(),
		auth_method: savedAuth(form),
		folder_id: form.folderId || null,
		tags: splitTags(form.tags),
		jump_chain: ssh ? (savedJumpChain(form) ?? (form.jumpOn ? (stored.jump_chain ?? null) : null)) : null,
		proxy: savedProxy(form),
		shell: ssh ? trimmedOrNull(form.shell) : null,
		kind: form.kind,
		domain: form.kind === 'rdp' ? trimmedOrNull(form.domain) : null,
		detected_os:
			form.kind === 'rdp' ? form.rdpOs : form.kind === (stored.kind ?? 'ssh') ? (stored.detected_os ?? null) : null,
		share_path: form.kind === 'rdp' ? trimmedOrNull(form.sharePath) : null,
		via_session_id: form.kind === 'vnc' ? form.viaSessionId || null : null,
		try_agent_keys: ssh && form.auth === 'Key' && form.tryAgentKeys ? true : null,
		wsl_distro: form.kind === 'wsl' ? trimmedOrNull(form.wslDistro) : null,
		ssh_options: savedSshOptions(form),
		remote_app: savedRemoteApp(form)
	};
}

/** The arguments of `session_create` for a new session in `vaultId`. */
export function createdSession(form: EditorForm, vaultId: string | null): NewSession {
	const ssh = form.kind === 'ssh';
	return {
		name: form.name.trim(),
		host: form.kind === 'wsl' ? form.host.trim() || 'wsl' : form.host.trim(),
		port: savedPort(form),
		username: form.kind === 'vnc' ? '' : form.username.trim(),
		authMethod: savedAuth(form),
		folderId: form.folderId || null,
		tags: splitTags(form.tags),
		vaultId,
		jumpChain: savedJumpChain(form),
		proxy: savedProxy(form),
		shell: ssh ? trimmedOrNull(form.shell) : null,
		kind: form.kind,
		domain: form.kind === 'rdp' ? trimmedOrNull(form.domain) : null,
		detectedOs: form.kind === 'rdp' ? form.rdpOs : null,
		sharePath: form.kind === 'rdp' ? trimmedOrNull(form.sharePath) : null,
		viaSessionId: form.kind === 'vnc' ? form.viaSessionId || null : null,
		tryAgentKeys: ssh && form.auth === 'Key' && form.tryAgentKeys ? true : null,
		sshOptions: savedSshOptions(form),
		wslDistro: form.kind === 'wsl' ? trimmedOrNull(form.wslDistro) : null,
		remoteApp: savedRemoteApp(form)
	};
}
