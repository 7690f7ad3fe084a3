// Reading pasted RDP hosts: a JSON array of hosts, or an object with a `hosts` array (a Termix
// export). Elements of another connection type are passed over; those without a usable address
// or port are listed with the reason.
import type { SavedSession, SessionFolder } from '$lib/api/sessions';

export interface RdpHost {
	name: string;
	host: string;
	port: number;
	username: string;
	domain: string | null;
	folder: string | null;
}

export interface RdpSkip {
	label: string;
	/** Catalogue key of the reason. */
	reason: 'session.rdp_import_no_host' | 'session.rdp_import_bad_port';
}

export type RdpParse =
	| { ok: true; hosts: RdpHost[]; skipped: RdpSkip[] }
	| { ok: false; key: 'session.rdp_import_bad_json'; error: string }
	| { ok: false; key: 'session.rdp_import_none' };

type Obj = Record<string, unknown>;
const isObject = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);

/** A text field trimmed; a finite number as its text; anything else empty. */
function textOf(v: unknown): string {
	if (typeof v === 'string') return v.trim();
	if (typeof v === 'number' && Number.isFinite(v)) return String(v);
	return '';
}

function portOf(e: Obj): number | null {
	const plugin = isObject(e.pluginSettings) ? e.pluginSettings['remote-desktop'] : undefined;
	const raw = e.port ?? (isObject(plugin) ? plugin.rdpPort : undefined);
	const text = textOf(raw);
	if (raw === undefined || raw === null || text === '') return 3389;
	const n = Number(text);
	return Number.isInteger(n) && n >= 1 && n <= 65535 ? n : null;
}

export function parseRdpHosts(json: string): RdpParse {
	let data: unknown;
	try {
		data = JSON.parse(json);
	} catch (e) {
		return { ok: false, key: 'session.rdp_import_bad_json', error: e instanceof Error ? e.message : String(e) };
	}
	const list = Array.isArray(data) ? data : isObject(data) && Array.isArray(data.hosts) ? data.hosts : null;
	if (!list) return { ok: false, key: 'session.rdp_import_none' };
	const hosts: RdpHost[] = [];
	const skipped: RdpSkip[] = [];
	list.forEach((e, i) => {
		if (!isObject(e)) return;
		const type = textOf(e.connectionType).toLowerCase();
		if (type !== '' && type !== 'rdp') return;
		const host = [e.ip, e.host, e.address].map(textOf).find((t) => t !== '') ?? '';
		const name = textOf(e.name) || host;
		const label = name || `#${i + 1}`;
		if (!host) {
			skipped.push({ label, reason: 'session.rdp_import_no_host' });
			return;
		}
		const port = portOf(e);
		if (port === null) {
			skipped.push({ label, reason: 'session.rdp_import_bad_port' });
			return;
		}
		hosts.push({
			name,
			host,
			port,
			username: textOf(e.username),
			domain: textOf(e.domain) || null,
			folder: textOf(e.folder) || null
		});
	});
	if (hosts.length === 0 && skipped.length === 0) return { ok: false, key: 'session.rdp_import_none' };
	return { ok: true, hosts, skipped };
}

/** Whether an RDP session with the same host (any case), port and user name is saved already. */
export const rdpAlreadyImported = (h: RdpHost, saved: readonly SavedSession[]) =>
	saved.some(
		(s) =>
			s.kind === 'rdp' &&
			s.host.toLowerCase() === h.host.toLowerCase() &&
			s.port === h.port &&
			s.username === h.username
	);

export const rdpMatches = (h: RdpHost, filter: string) => {
	const f = filter.trim().toLowerCase();
	return f === '' || [h.name, h.host, h.folder ?? ''].some((t) => t.toLowerCase().includes(f));
};

/**
 * The folder of a host: one made in this run, else a root folder of the vault with exactly that
 * name, else `create` makes one at the root (remembered in `made`).
 */
export async function folderFor(
	name: string | null,
	vaultId: string | null,
	folders: readonly SessionFolder[],
	made: Map<string, string>,
	create: (name: string) => Promise<string>
): Promise<string | null> {
	if (!name) return null;
	const known = made.get(name);
	if (known) return known;
	const existing = folders.find((f) => f.parent_id === null && f.vault_id === vaultId && f.name === name);
	if (existing) return existing.id;
	const id = await create(name);
	made.set(name, id);
	return id;
}
