// The database client's shared state: saved and unsaved connections, the open ones, the catalogue
// caches keyed by NUL-joined parts, and the page's tabs.
import { dbApi as db } from '$lib/api/db';
import type { CompletionMap, ConnectResult, DbConnection, DbConnectionView, DbObject } from '$lib/api/db';
import { errorText } from '$lib/ipc';
import { t } from '$lib/i18n/catalogue.svelte';
import { toast } from '$lib/stores/toasts.svelte';
import { hasSchemas } from './engines';

export type DbTabKind = 'query' | 'table' | 'design' | 'monitor' | 'redis';

export interface DbTab {
	id: string;
	kind: DbTabKind;
	connId: string;
	database: string;
	schema: string | null;
	table: string | null;
	title: string;
	initialSql: string;
	/** A query tab's connection name and number: its title follows the language. */
	query?: { name: string; n: number };
}

/** The title a tab shows: a query tab's in the current language, others their own. */
export function dbTabTitle(tab: DbTab): string {
	return tab.query ? t('db.query_tab_title', { name: tab.query.name, n: String(tab.query.n) }) : tab.title;
}

/** The key of a cache entry: the parts joined by U+0000. */
export const cacheKey = (...parts: (string | null)[]) => parts.map((p) => p ?? '').join('\0');

export type DbCommands = Pick<
	typeof db,
	| 'dbListConnections'
	| 'dbConnect'
	| 'dbDisconnect'
	| 'dbSchemas'
	| 'dbObjects'
	| 'dbDeleteConnection'
	| 'dbCloseSession'
	| 'dbCompletion'
>;

export class DbClient {
	saved = $state<DbConnectionView[]>([]);
	unsaved = $state<DbConnection[]>([]);
	loaded = $state(false);
	open = $state<Record<string, ConnectResult>>({});
	connecting = $state<Record<string, boolean>>({});
	schemas = $state<Record<string, string[]>>({});
	objects = $state<Record<string, DbObject[]>>({});
	/** The editor's completion material by database and schema; empty when it could not be read. */
	completions = $state<Record<string, CompletionMap>>({});
	expanded = $state<Record<string, boolean>>({});
	tabs = $state<DbTab[]>([]);
	activeTabId = $state<string | null>(null);
	busy = $state<Record<string, boolean>>({});
	dirty = $state<Record<string, boolean>>({});
	/** Why a list could not be loaded, by cache key; it is not asked again until a refresh. */
	loadErrors = $state<Record<string, string>>({});
	private readonly pending = new Set<string>();

	constructor(private readonly commands: DbCommands = db) {}

	get connections(): DbConnection[] {
		return [...this.saved, ...this.unsaved];
	}

	connection(id: string): DbConnection | undefined {
		return this.saved.find((c) => c.id === id) ?? this.unsaved.find((c) => c.id === id);
	}

	isSaved(id: string): boolean {
		return this.saved.some((c) => c.id === id);
	}

	/** Loads the saved list once; a failure is shown and the list counts as loaded. */
	async load(): Promise<void> {
		if (this.loaded) return;
		try {
			this.saved = await this.commands.dbListConnections();
		} catch (error) {
			toast(errorText(error), 'error', 6000);
		} finally {
			this.loaded = true;
		}
	}

	/** Puts a record the back end answered for a save in the list (insert or replace). */
	rememberSaved(view: DbConnectionView): void {
		const at = this.saved.findIndex((c) => c.id === view.id);
		this.saved = at < 0 ? [...this.saved, view] : this.saved.map((c, i) => (i === at ? view : c));
		this.unsaved = this.unsaved.filter((c) => c.id !== view.id);
	}

	/**
	 * Connects; `unsaved` is the record for a connection that is not saved, listed once it has opened
	 * (a failed connect lists nothing new). True when open.
	 */
	async connect(id: string, unsaved: DbConnection | null = null): Promise<boolean> {
		this.connecting = { ...this.connecting, [id]: true };
		try {
			const result = await this.commands.dbConnect(id, unsaved ? { ...unsaved, id } : null);
			if (unsaved && !this.isSaved(id)) {
				const record = { ...unsaved, id };
				const at = this.unsaved.findIndex((c) => c.id === id);
				this.unsaved = at < 0 ? [...this.unsaved, record] : this.unsaved.map((c, i) => (i === at ? record : c));
			}
			this.open = { ...this.open, [id]: result };
			this.expanded = { ...this.expanded, [cacheKey(id)]: true };
			if (result.engine !== 'redis' && result.defaultDatabase) {
				this.expanded = { ...this.expanded, [cacheKey(id, result.defaultDatabase)]: true };
			}
			return true;
		} catch (error) {
			toast(errorText(error), 'error', 6000);
			return false;
		} finally {
			const { [id]: _done, ...rest } = this.connecting;
			this.connecting = rest;
		}
	}

	/** Closes the connection (errors ignored), drops its caches and closes its tabs. */
	async disconnect(id: string): Promise<void> {
		await this.commands.dbDisconnect(id).catch(() => {});
		const { [id]: _gone, ...rest } = this.open;
		this.open = rest;
		this.dropCaches(id);
		for (const tab of this.tabs.filter((t) => t.connId === id)) this.closeTab(tab.id);
	}

	/** Reconnects and drops the object lists of each database. */
	async refresh(id: string): Promise<void> {
		const record = this.isSaved(id) ? null : (this.connection(id) ?? null);
		this.dropCaches(id);
		await this.connect(id, record);
	}

	/** Drops the cached lists of a connection, or of one of its databases. */
	dropCaches(id: string, database?: string): void {
		const base = database === undefined ? cacheKey(id) : cacheKey(id, database);
		const keep = (key: string) => !((database !== undefined && key === base) || key.startsWith(base + '\0'));
		this.schemas = Object.fromEntries(Object.entries(this.schemas).filter(([k]) => keep(k)));
		this.objects = Object.fromEntries(Object.entries(this.objects).filter(([k]) => keep(k)));
		this.completions = Object.fromEntries(Object.entries(this.completions).filter(([k]) => keep(k)));
		this.loadErrors = Object.fromEntries(Object.entries(this.loadErrors).filter(([k]) => keep(k)));
	}

	toggle(key: string): void {
		this.expanded = { ...this.expanded, [key]: !this.expanded[key] };
	}

	/** The schemas of a database, loaded once; the first schema is opened when it is "public" or "dbo". */
	async loadSchemas(id: string, database: string): Promise<void> {
		const key = cacheKey(id, database);
		if (key in this.schemas || key in this.loadErrors || this.pending.has(key)) return;
		this.pending.add(key);
		try {
			const list = await this.commands.dbSchemas(id, database);
			this.schemas = { ...this.schemas, [key]: list };
			if (list[0] === 'public' || list[0] === 'dbo') {
				this.expanded = { ...this.expanded, [cacheKey(id, database, list[0])]: true };
			}
		} catch (error) {
			this.loadErrors = { ...this.loadErrors, [key]: errorText(error) };
		} finally {
			this.pending.delete(key);
		}
	}

	/** The objects of a database (engines without schemas) or of one of its schemas. */
	async loadObjects(id: string, database: string, schema: string | null): Promise<void> {
		const key = cacheKey(id, database, schema);
		if (key in this.objects || key in this.loadErrors || this.pending.has(key)) return;
		this.pending.add(key);
		try {
			const list = await this.commands.dbObjects({ id, database, schema });
			this.objects = { ...this.objects, [key]: list };
		} catch (error) {
			this.loadErrors = { ...this.loadErrors, [key]: errorText(error) };
		} finally {
			this.pending.delete(key);
		}
	}

	/** The completion material of a database's schema (none: the database's name), loaded once; a
	 * failure gives none, and the editor completes keywords only. */
	async loadCompletion(id: string, database: string, schema: string | null): Promise<void> {
		const key = cacheKey(id, database, schema);
		if (key in this.completions || this.pending.has(key + '\0completion')) return;
		this.pending.add(key + '\0completion');
		try {
			const map = await this.commands.dbCompletion({ id, database, schema });
			this.completions = { ...this.completions, [key]: map };
		} catch {
			this.completions = { ...this.completions, [key]: {} };
		} finally {
			this.pending.delete(key + '\0completion');
		}
	}

	/** Whether the connection's engine shows schemas in the tree. */
	schemaLevel(id: string): boolean {
		const engine = this.open[id]?.engine ?? this.connection(id)?.engine;
		return engine ? hasSchemas(engine) : false;
	}

	openQueryTab(connId: string, database: string, schema: string | null = null, initialSql = ''): string {
		const name = this.connection(connId)?.name ?? connId;
		const n = this.tabs.filter((t) => t.kind === 'query' && t.connId === connId).length + 1;
		const tab: DbTab = {
			id: crypto.randomUUID(),
			kind: 'query',
			connId,
			database,
			schema,
			table: null,
			title: t('db.query_tab_title', { name, n: String(n) }),
			query: { name, n },
			initialSql
		};
		this.tabs = [...this.tabs, tab];
		this.activeTabId = tab.id;
		return tab.id;
	}

	/** One tab per table: opening it again selects it. */
	openTableTab(connId: string, database: string, schema: string | null, table: string): string {
		const found = this.tabs.find(
			(t) =>
				t.kind === 'table' && t.connId === connId && t.database === database && t.schema === schema && t.table === table
		);
		if (found) {
			this.activeTabId = found.id;
			return found.id;
		}
		const tab: DbTab = {
			id: crypto.randomUUID(),
			kind: 'table',
			connId,
			database,
			schema,
			table,
			title: table,
			initialSql: ''
		};
		this.tabs = [...this.tabs, tab];
		this.activeTabId = tab.id;
		return tab.id;
	}

	/**
	 * A table's design tab ("<table> · Design"), one per table; `table` null opens a new table's
	 * designer, titled "New table" until it is created (see `retitleDesign`).
	 */
	openDesignTab(connId: string, database: string, schema: string | null, table: string | null): string {
		if (table !== null) {
			const found = this.tabs.find(
				(t) =>
					t.kind === 'design' &&
					t.connId === connId &&
					t.database === database &&
					t.schema === schema &&
					t.table === table
			);
			if (found) {
				this.activeTabId = found.id;
				return found.id;
			}
		}
		return this.addTab({
			kind: 'design',
			connId,
			database,
			schema,
			table,
			title: table === null ? t('db.new_table') : t('db.design_title', { table })
		});
	}

	/** Names a new table's design tab after the table it created. */
	retitleDesign(tabId: string, table: string): void {
		this.tabs = this.tabs.map((tab) =>
			tab.id === tabId ? { ...tab, table, title: t('db.design_title', { table }) } : tab
		);
	}

	/** The server monitor of a connection, one tab per connection. */
	openMonitorTab(connId: string): string {
		const database = this.open[connId]?.defaultDatabase ?? '';
		const name = this.connection(connId)?.name ?? connId;
		return this.openSingle('monitor', connId, database, t('db.monitor_title', { name }));
	}

	/** The Redis browser of a connection, one tab per connection. */
	openRedisTab(connId: string): string {
		const database = this.open[connId]?.defaultDatabase ?? '0';
		return this.openSingle('redis', connId, database, this.connection(connId)?.name ?? connId);
	}

	private openSingle(kind: DbTabKind, connId: string, database: string, title: string): string {
		const found = this.tabs.find((t) => t.kind === kind && t.connId === connId);
		if (found) {
			this.activeTabId = found.id;
			return found.id;
		}
		return this.addTab({ kind, connId, database, schema: null, table: null, title });
	}

	private addTab(fields: Omit<DbTab, 'id' | 'initialSql'>): string {
		const tab: DbTab = { id: crypto.randomUUID(), initialSql: '', ...fields };
		this.tabs = [...this.tabs, tab];
		this.activeTabId = tab.id;
		return tab.id;
	}

	/** Closes a tab; a query tab's server session is closed (errors ignored). */
	closeTab(id: string): void {
		const tab = this.tabs.find((t) => t.id === id);
		if (!tab) return;
		if (tab.kind === 'query') void this.commands.dbCloseSession(tab.connId, tab.database, tab.id).catch(() => {});
		this.tabs = this.tabs.filter((t) => t.id !== id);
		if (this.activeTabId === id) this.activeTabId = this.tabs.at(-1)?.id ?? null;
		const { [id]: _b, ...busy } = this.busy;
		this.busy = busy;
		const { [id]: _d, ...dirty } = this.dirty;
		this.dirty = dirty;
	}

	/** Forgets a deleted saved connection after disconnecting it. */
	async remove(id: string): Promise<void> {
		await this.commands.dbDeleteConnection(id);
		await this.disconnect(id);
		this.saved = this.saved.filter((c) => c.id !== id);
	}
}

export const dbClient = new DbClient();
