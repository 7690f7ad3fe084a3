// Quick connect: an address typed as "host", "user@host", "host:port", "user@host:port",
// "[v6]:port" or "ssh://user@host:port" split into its parts, and the arguments of the connect.
import type { ProxyConfigInput } from '$lib/api/generated/contract';
import type { JumpHopParams, SessionLogRequest, SshConnectParams } from '$lib/api/ssh';

export interface Address {
	host: string;
	username: string | null;
	port: number | null;
}

const HOST_NAME = /^[A-Za-z0-9_]([A-Za-z0-9_.-]*[A-Za-z0-9_.])?$/;
const IPV6 = /^[0-9A-Fa-f:.]+(%[A-Za-z0-9_.-]+)?$/;

function portOf(text: string): number | null | undefined {
	if (!/^\d{1,5}$/.test(text)) return undefined;
	const n = Number(text);
	return n >= 1 && n <= 65535 ? n : undefined;
}

/** The parts of a typed address, or null when it is not one. */
export function parseAddress(input: string): Address | null {
	let rest = input.trim();
	if (rest === '' || /\s/.test(rest)) return null;
	if (/^ssh:\/\//i.test(rest)) rest = rest.slice(6).replace(/\/$/, '');
	let username: string | null = null;
	const at = rest.lastIndexOf('@');
	if (at === 0) return null;
	if (at > 0) {
		username = rest.slice(0, at);
		rest = rest.slice(at + 1);
	}
	let port: number | null = null;
	let host: string;
	if (rest.startsWith('[')) {
		const close = rest.indexOf(']');
		if (close < 0) return null;
		host = rest.slice(1, close);
		const after = rest.slice(close + 1);
		if (after !== '') {
			if (!after.startsWith(':')) return null;
			const p = portOf(after.slice(1));
			if (p === undefined) return null;
			port = p;
		}
		if (!IPV6.test(host) || !host.includes(':')) return null;
		return { host, username, port };
	}
	const colons = rest.split(':').length - 1;
	if (colons > 1) {
		// A bare IPv6 address has no port.
		return IPV6.test(rest) ? { host: rest, username, port: null } : null;
	}
	if (colons === 1) {
		const [name, portText] = rest.split(':');
		const p = portOf(portText);
		if (p === undefined) return null;
		port = p;
		rest = name;
	}
	host = rest;
	if (!HOST_NAME.test(host)) return null;
	return { host, username, port };
}

/** The quick-connect form. */
export interface QuickForm {
	host: string;
	port: string;
	username: string;
	auth: 'password' | 'key';
	password: string;
	keyPath: string;
	/** An imported key of the vault; when set, the key path is not used. */
	keyId: string;
	passphrase: string;
	shell: string;
	jumpOn: boolean;
	jumpHost: string;
	jumpPort: string;
	jumpUser: string;
	jumpAuth: 'password' | 'key';
	jumpPassword: string;
	jumpKeyPath: string;
	jumpPassphrase: string;
	proxyOn: boolean;
	proxyType: 'socks5' | 'socks4' | 'http';
	proxyHost: string;
	proxyPort: string;
	proxyUser: string;
	proxyPassword: string;
}

export function newQuickForm(prefill: Partial<Address> = {}): QuickForm {
	return {
		host: prefill.host ?? '',
		port: prefill.port ? String(prefill.port) : '22',
		username: prefill.username ?? 'root',
		auth: 'password',
		password: '',
		keyPath: '',
		keyId: '',
		passphrase: '',
		shell: '',
		jumpOn: false,
		jumpHost: '',
		jumpPort: '22',
		jumpUser: 'root',
		jumpAuth: 'password',
		jumpPassword: '',
		jumpKeyPath: '',
		jumpPassphrase: '',
		proxyOn: false,
		proxyType: 'socks5',
		proxyHost: '127.0.0.1',
		proxyPort: '9050',
		proxyUser: '',
		proxyPassword: ''
	};
}

/**
 * Takes an address typed into the host field apart: "ops@web:2222" fills the user name and the
 * port. A text that is no address is left as it is.
 */
export function spreadAddress(form: QuickForm): QuickForm {
	const parsed = parseAddress(form.host);
	if (!parsed || (parsed.username === null && parsed.port === null)) return form;
	return {
		...form,
		host: parsed.host,
		username: parsed.username ?? form.username,
		port: parsed.port !== null ? String(parsed.port) : form.port
	};
}

export const canConnect = (form: QuickForm) => form.host.trim() !== '' && form.username.trim() !== '';

const portOr = (text: string, fallback: number) => {
	const p = portOf(text.trim());
	return p === undefined || p === null ? fallback : p;
};
const textOrNull = (text: string) => (text ? text : null);

export interface TerminalPrefs {
	injectColors: boolean;
	showLoginMessage: boolean;
	sessionLog: SessionLogRequest | null;
}

/** The arguments of the quick connect `id`. */
export function quickParams(form: QuickForm, id: string, prefs: TerminalPrefs): SshConnectParams {
	const key = form.auth === 'key';
	let jumpChain: JumpHopParams[] | null = null;
	if (form.jumpOn && form.jumpHost.trim()) {
		const jumpKey = form.jumpAuth === 'key';
		jumpChain = [
			{
				host: form.jumpHost.trim(),
				port: portOr(form.jumpPort, 22),
				username: form.jumpUser.trim(),
				authMethod: form.jumpAuth,
				password: jumpKey ? null : textOrNull(form.jumpPassword),
				passwordRef: null,
				keyPath: jumpKey ? textOrNull(form.jumpKeyPath.trim()) : null,
				keyId: null,
				keyPassphrase: jumpKey ? textOrNull(form.jumpPassphrase) : null,
				keyPassphraseRef: null
			}
		];
	}
	let proxy: ProxyConfigInput | null = null;
	if (form.proxyOn) {
		proxy = {
			proxy_type: form.proxyType,
			host: form.proxyHost.trim(),
			port: portOr(form.proxyPort, 9050),
			username: textOrNull(form.proxyUser.trim()),
			password: textOrNull(form.proxyPassword),
			password_ref: null
		};
	}
	return {
		id,
		host: form.host.trim(),
		port: portOr(form.port, 22),
		username: form.username.trim(),
		authMethod: form.auth,
		password: key ? null : textOrNull(form.password),
		passwordRef: null,
		keyPath: key && !form.keyId ? textOrNull(form.keyPath.trim()) : null,
		keyId: key && form.keyId ? form.keyId : null,
		keyPassphrase: key && !form.keyId ? textOrNull(form.passphrase) : null,
		keyPassphraseRef: null,
		cols: 80,
		rows: 24,
		shell: textOrNull(form.shell.trim()),
		injectColors: prefs.injectColors,
		sessionLog: prefs.sessionLog,
		showLoginMessage: prefs.showLoginMessage,
		tryAgentKeys: false,
		sshOptions: null,
		sessionId: null,
		jumpChain,
		proxy
	};
}
