// The quick-connect field of the start page: "host", "user@host", "host:port" or "user@host:port".

export interface QuickAddress {
	host: string;
	username: string | null;
	port: number | null;
}

const HOST = /^[A-Za-z0-9][A-Za-z0-9.-]*$/;
const IPV4 = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/;
const DOTTED_NAME = /\.[A-Za-z]{2,}$/;

function isIpv4(host: string): boolean {
	const parts = IPV4.exec(host);
	return !!parts && parts.slice(1).every((p) => Number(p) <= 255);
}

/** The address typed into the field, or null when it is not a valid entry. */
export function parseQuickAddress(text: string): QuickAddress | null {
	const entry = text.trim();
	if (!entry || /\s/.test(entry)) return null;
	let rest = entry;
	let username: string | null = null;
	const at = rest.lastIndexOf('@');
	if (at > 0) {
		username = rest.slice(0, at);
		rest = rest.slice(at + 1);
	} else if (at === 0) {
		return null;
	}
	let port: number | null = null;
	const portMatch = /:(\d{1,5})$/.exec(rest);
	if (portMatch) {
		port = Number(portMatch[1]);
		if (port < 1 || port > 65535) return null;
		rest = rest.slice(0, portMatch.index);
	}
	if (!HOST.test(rest)) return null;
	if (username === null && port === null && !isIpv4(rest) && !DOTTED_NAME.test(rest)) return null;
	return { host: rest, username, port };
}

const DEFAULT_PORTS: Record<string, number> = { ssh: 22, rdp: 3389, vnc: 5900 };

/** "user@host:port" for a session row; the user only when there is one, the port only when not the default. */
export function sessionAddress(session: { host: string; port: number; username?: string; kind?: string }): string {
	const user = session.username ? `${session.username}@` : '';
	const standard = DEFAULT_PORTS[session.kind ?? 'ssh'] ?? 22;
	const port = session.port && session.port !== standard ? `:${session.port}` : '';
	return `${user}${session.host}${port}`;
}
