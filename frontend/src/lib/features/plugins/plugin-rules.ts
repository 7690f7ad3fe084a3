// The plugins screens' rules: status badges, which discovered plugins are new, the permissions a
// plugin is granted, version order for the marketplace's update badge, and how each kind of panel
// element is styled. Every text a plugin sends stays plain text: nothing here builds markup.
import type {
	MarketplaceEntry,
	PluginInfo,
	PluginManifest,
	PluginPermission,
	UiElement
} from '$lib/api/generated/contract';

export const PERMISSIONS: readonly PluginPermission[] = [
	'ssh_exec',
	'ssh_list_connections',
	'sftp_list',
	'sftp_read',
	'sftp_write',
	'vault_read',
	'vault_write',
	'tunnel_manage',
	'http',
	'notify',
	'ui'
];

export type StatusName = 'running' | 'loaded' | 'disabled' | 'error' | 'unknown';

/** The lower-cased status of a listed plugin (its dot's class and its badge's key). */
export function statusName(info: Pick<PluginInfo, 'status'>): StatusName {
	const status = (info.status as { status?: unknown } | null)?.status;
	switch (status) {
		case 'Running':
			return 'running';
		case 'Loaded':
			return 'loaded';
		case 'Disabled':
			return 'disabled';
		case 'Error':
			return 'error';
		default:
			return 'unknown';
	}
}

/** The error message of a plugin in the Error state, else null. */
export function statusMessage(info: Pick<PluginInfo, 'status'>): string | null {
	const status = info.status as { status?: unknown; message?: unknown } | null;
	return status?.status === 'Error' && typeof status.message === 'string' ? status.message : null;
}

/** A plugin's switch is on unless it is disabled. */
export const switchedOn = (info: Pick<PluginInfo, 'status'>) => statusName(info) !== 'disabled';

/** The discovered plugins that the list does not hold yet, in the order discovered. */
export function newlyDiscovered(found: readonly PluginManifest[], listed: readonly PluginInfo[]): PluginManifest[] {
	const known = new Set(listed.map((p) => p.manifest.id));
	return found.filter((m) => !known.has(m.id));
}

/** The permissions a manifest declares that this build knows, once each, in the build's order. */
export function declaredPermissions(manifest: Pick<PluginManifest, 'permissions'>): PluginPermission[] {
	const asked = new Set<string>(Array.isArray(manifest.permissions) ? manifest.permissions : []);
	return PERMISSIONS.filter((p) => asked.has(p));
}

/** The grant after the user's answer: everything declared when allowed, nothing when refused. */
export function grantAfterAnswer(manifest: Pick<PluginManifest, 'permissions'>, allowed: boolean): PluginPermission[] {
	return allowed ? declaredPermissions(manifest) : [];
}

interface Version {
	numbers: number[];
	pre: string | null;
}

function parseVersion(text: string): Version {
	const bare = text.trim().split('+', 1)[0];
	const dash = bare.indexOf('-');
	const core = dash < 0 ? bare : bare.slice(0, dash);
	const pre = dash < 0 ? null : bare.slice(dash + 1);
	const numbers = core.split('.').map((part) => (/^\d+$/.test(part) ? Number(part) : 0));
	return { numbers, pre };
}

/** -1, 0 or 1 as `a` is older than, equal to or newer than `b`. */
export function compareVersions(a: string, b: string): number {
	const x = parseVersion(a);
	const y = parseVersion(b);
	const length = Math.max(x.numbers.length, y.numbers.length);
	for (let i = 0; i < length; i++) {
		const d = (x.numbers[i] ?? 0) - (y.numbers[i] ?? 0);
		if (d !== 0) return d < 0 ? -1 : 1;
	}
	if (x.pre === y.pre) return 0;
	if (x.pre === null) return 1;
	if (y.pre === null) return -1;
	return x.pre < y.pre ? -1 : 1;
}

/** Whether a registry version is newer than the installed one (none installed: no update). */
export const isUpdate = (offered: string, installed: string | undefined) =>
	installed !== undefined && compareVersions(offered, installed) > 0;

/** A marketplace entry's button: what it does and whether it is the running one. */
export type OfferState = 'install' | 'installed' | 'update';

export function offerState(offered: string, installed: string | undefined): OfferState {
	if (installed === undefined) return 'install';
	return isUpdate(offered, installed) ? 'update' : 'installed';
}

/** A marketplace entry, read defensively from the feed's answer. */
export interface MarketEntry {
	id: string;
	name: string;
	version: string;
	description: string;
	author: string;
	keywords: string[];
	permissions: string[];
	/** The entry as the feed gave it, for the install. */
	raw: MarketplaceEntry;
}

const text = (v: unknown) => (typeof v === 'string' ? v : '');
const texts = (v: unknown) => (Array.isArray(v) ? v.filter((s): s is string => typeof s === 'string') : []);

export function marketEntries(answer: unknown): MarketEntry[] {
	const list = Array.isArray(answer)
		? answer
		: answer && typeof answer === 'object' && Array.isArray((answer as { plugins?: unknown }).plugins)
			? (answer as { plugins: unknown[] }).plugins
			: [];
	const entries: MarketEntry[] = [];
	for (const item of list) {
		if (!item || typeof item !== 'object') continue;
		const e = item as Record<string, unknown>;
		if (!text(e.id) || !text(e.name)) continue;
		entries.push({
			id: text(e.id),
			name: text(e.name),
			version: text(e.version),
			description: text(e.description),
			author: text(e.author),
			keywords: texts(e.keywords),
			permissions: texts(e.permissions),
			raw: item as MarketplaceEntry
		});
	}
	return entries;
}

/** Search over name, description, author, id and keywords, case-insensitive. */
export function matchesEntry(entry: MarketEntry, query: string): boolean {
	const q = query.trim().toLowerCase();
	if (!q) return true;
	return [entry.name, entry.description, entry.author, entry.id, ...entry.keywords].some((f) =>
		f.toLowerCase().includes(q)
	);
}

// Panel elements.

/** Heading sizes: level 2 the largest, 3 the middle one, any other value the smallest. */
export function headingSize(level: unknown): 'large' | 'medium' | 'small' {
	if (level === 2) return 'large';
	if (level === 3) return 'medium';
	return 'small';
}

/** A button's style: "primary" and "danger" have their own, anything else is plain. */
export function buttonVariant(variant: unknown): 'primary' | 'danger' | 'secondary' {
	return variant === 'primary' || variant === 'danger' ? variant : 'secondary';
}

/** An alert's style: "info" also for an empty level; an unknown level gets no level style. */
export function alertLevel(level: unknown): 'info' | 'warning' | 'error' | 'success' | null {
	if (level === '' || level === undefined || level === 'info') return 'info';
	if (level === 'warning' || level === 'error' || level === 'success') return level;
	return null;
}

/** A progress bar's fill in percent, held between 0 and 100 (not a number: 0). */
export function progressPercent(value: unknown): number {
	if (typeof value !== 'number' || !Number.isFinite(value)) return 0;
	return Math.min(100, Math.max(0, value));
}

/** A toast's level for a plugin's notice: error and warning as they are, anything else info. */
export function noticeLevel(level: unknown): 'error' | 'warning' | 'info' {
	return level === 'error' || level === 'warning' ? level : 'info';
}

/** A plugin's notice as its toast says it: the sending plugin's name first (its id when it is not
 * listed or has no name), so that no plugin can speak as the application. */
export function noticeText(
	notice: { pluginId?: unknown; message: string },
	listed: readonly Pick<PluginInfo, 'manifest'>[]
): string {
	const id = typeof notice.pluginId === 'string' ? notice.pluginId : '';
	const name = listed.find((p) => p.manifest.id === id)?.manifest.name || id;
	return `${name || '?'}: ${notice.message}`;
}

const KINDS = new Set([
	'text',
	'heading',
	'button',
	'input',
	'toggle',
	'select',
	'table',
	'code',
	'divider',
	'spacer',
	'row',
	'column',
	'alert',
	'progress'
]);

/** The elements the renderer draws: objects of a known kind, in order, children read the same way.
 * The back end has checked the list; this keeps a malformed one from breaking the view. */
export function drawable(elements: unknown): UiElement[] {
	if (!Array.isArray(elements)) return [];
	const out: UiElement[] = [];
	for (const item of elements) {
		if (!item || typeof item !== 'object') continue;
		const kind = (item as { type?: unknown }).type;
		if (typeof kind !== 'string' || !KINDS.has(kind)) continue;
		out.push(item as UiElement);
	}
	return out;
}

/** Table rows as lists of strings; a missing cell is empty. */
export function tableRows(headers: unknown, rows: unknown): string[][] {
	const width = Array.isArray(headers) ? headers.length : 0;
	if (!Array.isArray(rows)) return [];
	return rows.map((row) => {
		const cells = Array.isArray(row) ? row.map((c) => (typeof c === 'string' ? c : '')) : [];
		while (cells.length < width) cells.push('');
		return cells;
	});
}
