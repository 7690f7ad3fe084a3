// The tunnels panel's rules: the form's checks, the request they make, and how a record is shown.
import type { TunnelInfo, TunnelRequest, TunnelType } from '$lib/api/tunnels';

/** The kinds the panel creates: remote forwards come from the connection's own configuration. */
export type FormKind = 'Local' | 'Dynamic';

/** The form as typed: the ports stay text until they are checked. */
export interface TunnelForm {
	kind: FormKind;
	localPort: string;
	remoteHost: string;
	remotePort: string;
}

export function defaultForm(): TunnelForm {
	return { kind: 'Local', localPort: '8080', remoteHost: 'localhost', remotePort: '80' };
}

/** A port typed by the user: a whole number 1..65535 (spaces around it allowed), else null. */
export function parsePort(text: string): number | null {
	const trimmed = text.trim();
	if (!/^[0-9]{1,5}$/.test(trimmed)) return null;
	const port = Number(trimmed);
	return port >= 1 && port <= 65535 ? port : null;
}

/** The outcome of the form's checks: the request, or the catalogue key of the first refusal. */
export type FormCheck = { request: TunnelRequest } | { refusal: string };

/**
 * Checks the form in the order the user reads it: a connection, the local port, and for a local
 * forward the remote port and host. A dynamic tunnel sends an empty host and port 0.
 */
export function checkForm(form: TunnelForm, connectionId: string | null | undefined): FormCheck {
	if (!connectionId) return { refusal: 'tunnel.no_connection' };
	const localPort = parsePort(form.localPort);
	if (localPort === null) return { refusal: 'tunnel.invalid_local_port' };
	if (form.kind === 'Dynamic')
		return { request: { tunnelType: 'Dynamic', localPort, remoteHost: '', remotePort: 0, connectionId } };
	const remotePort = parsePort(form.remotePort);
	if (remotePort === null) return { refusal: 'tunnel.invalid_remote_port' };
	const remoteHost = form.remoteHost.trim();
	if (remoteHost === '') return { refusal: 'tunnel.remote_host_required' };
	return { request: { tunnelType: 'Local', localPort, remoteHost, remotePort, connectionId } };
}

export type BadgeTone = 'accent' | 'warning' | 'success';

/** The letter and colour of a tunnel's kind. */
export function badgeOf(type: TunnelType): { letter: string; tone: BadgeTone } {
	switch (type) {
		case 'Local':
			return { letter: 'L', tone: 'accent' };
		case 'Remote':
			return { letter: 'R', tone: 'warning' };
		default:
			return { letter: 'D', tone: 'success' };
	}
}

/** Where a tunnel listens and where it leads ("SOCKS" for a dynamic one). */
export function routeOf(tunnel: TunnelInfo): { from: string; to: string } {
	const from = `localhost:${tunnel.local_port}`;
	if (tunnel.tunnel_type === 'Dynamic') return { from, to: 'SOCKS' };
	return { from, to: `${hostForAddress(tunnel.remote_host)}:${tunnel.remote_port}` };
}

/** An IPv6 literal in brackets, so that its port stays readable. */
function hostForAddress(host: string): string {
	return host.includes(':') && !host.startsWith('[') ? `[${host}]` : host;
}
