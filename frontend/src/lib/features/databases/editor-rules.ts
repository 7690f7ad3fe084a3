// The connection editor's rules: a new record, the record for a found server, editing an unsaved
// one, the user name a chosen password-manager entry fills in, the name an empty name becomes, and
// what is refused before anything is sent.
import type { DbConnection, DbEngine, DetectedDatabase } from '$lib/api/db';
import type { PassboltEntry } from '$lib/api/generated/contract';
import { engineInfo, switchEngine } from './engines';

export const LABEL_COLORS = ['#30d158', '#0a84ff', '#ffd60a', '#ff9f0a', '#ff453a', '#bf5af2'] as const;

export function newConnection(engine: DbEngine = 'postgres'): DbConnection {
	const info = engineInfo(engine);
	return {
		id: '',
		name: '',
		engine: info.id,
		host: engine === 'sqlite' ? '' : '127.0.0.1',
		port: info.port,
		username: info.user,
		password: null,
		database: null,
		filePath: null,
		route: { kind: 'direct' },
		tls: 'prefer',
		color: null,
		readOnly: false,
		production: false,
		lastUsedAt: 0
	};
}

/** The record after an engine switch: the port/user rule, and SQLite only goes direct. */
export function withEngine(record: DbConnection, engine: DbEngine): DbConnection {
	const next = switchEngine(record, engine);
	if (engine === 'sqlite') return { ...next, route: { kind: 'direct' }, host: '' };
	if (record.engine === 'sqlite' && next.host === '') return { ...next, host: '127.0.0.1' };
	return next;
}

/** An unsaved connection opened for editing: no id, and a terminal tab's route becomes direct. */
export function editUnsaved(record: DbConnection): DbConnection {
	return { ...record, id: '', route: record.route.kind === 'live' ? { kind: 'direct' } : record.route };
}

/** The pre-filled record for a server found on a machine (`connectionId` null: this device). */
export function foundConnection(found: DetectedDatabase, machine: string, connectionId: string | null): DbConnection {
	const info = engineInfo(found.engine);
	const label = found.label && !found.label.includes(found.engine) ? ` (${found.label})` : '';
	return {
		...newConnection(info.id),
		name: `${info.name} · ${machine}${label}`,
		host: found.host,
		port: found.port,
		username: info.user,
		route: connectionId ? { kind: 'live', connectionId } : { kind: 'direct' },
		tls: connectionId ? 'disable' : 'prefer'
	};
}

/** The user name after a password-manager entry was chosen: an empty (or blank) one takes the entry's. */
export function userAfterPick(username: string, entry: Pick<PassboltEntry, 'username'>): string {
	if (username.trim() || !entry.username?.trim()) return username;
	return entry.username;
}

/** The name a record is saved with: its own, else "<engine> · <session name or host>" (SQLite: the file name). */
export function effectiveName(record: DbConnection, sessionName: string | null): string {
	const name = record.name.trim();
	if (name) return name;
	if (record.engine === 'sqlite' && record.filePath) return record.filePath.split(/[\\/]/).pop() || record.filePath;
	return `${engineInfo(record.engine).name} · ${sessionName ?? record.host}`;
}

/** The catalogue key of what keeps the record from being sent, or null. */
export function refusal(record: DbConnection): string | null {
	if (record.engine === 'sqlite') return record.filePath?.trim() ? null : 'db.file_required';
	if (!record.host.trim()) return 'db.host_required';
	if (!Number.isInteger(record.port) || record.port < 0 || record.port > 65535) return 'db.port_invalid';
	return null;
}

/** The route selector's value for a route, and back. */
export function routeValue(route: DbConnection['route']): string {
	if (route.kind === 'session') return `session:${route.sessionId}`;
	if (route.kind === 'live') return `live:${route.connectionId}`;
	return 'direct';
}

export function routeFromValue(value: string): DbConnection['route'] {
	if (value.startsWith('session:')) return { kind: 'session', sessionId: value.slice('session:'.length) };
	if (value.startsWith('live:')) return { kind: 'live', connectionId: value.slice('live:'.length) };
	return { kind: 'direct' };
}
