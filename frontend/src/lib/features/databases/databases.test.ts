import { describe, expect, it } from 'vitest';
import { CompletionContext, type CompletionSource } from '@codemirror/autocomplete';
import { EditorState } from '@codemirror/state';
import type { ConnectResult, DbConnectionView } from '$lib/api/db';
import { setLocale } from '$lib/i18n/catalogue.svelte';
import { DbClient, cacheKey, dbTabTitle, type DbCommands } from './client.svelte';
import { engineInfo, isSystemDatabase, switchEngine } from './engines';
import { editUnsaved, effectiveName, foundConnection, newConnection, userAfterPick, withEngine } from './editor-rules';
import { cellText, columnWidth, selectionTsv, visibleRange } from './grid-rules';
import { addEntry, ageOf, HISTORY_LIMIT, loadHistory, saveHistory, type HistoryEntry } from './history';
import {
	changesCatalogue,
	dropStatement,
	explainOf,
	needsTypedName,
	qualifiedName,
	quoteName,
	statementToRun,
	statementsText,
	truncateStatement
} from './sql-text';
import { completionNamespace, sqlLanguage } from './sql-editor';
import { hasNextPage, nextOrder, rowRange, shortCount } from './table-rules';

describe('switching the engine', () => {
	it.each<[string, number, string, string, number, string]>([
		['postgres', 5432, 'postgres', 'mysql', 3306, 'root'],
		['postgres', 6543, 'postgres', 'mysql', 6543, 'root'],
		['postgres', 5432, 'alice', 'mssql', 1433, 'alice'],
		['mysql', 3306, 'root', 'mariadb', 3306, 'root'],
		['mssql', 1433, 'sa', 'redis', 6379, '']
	])('%s :%i user %s → %s gives :%i user %j', (from, port, user, to, wantPort, wantUser) => {
		const after = switchEngine({ engine: from as never, port, username: user }, to as never);
		expect([after.engine, after.port, after.username]).toEqual([to, wantPort, wantUser]);
	});

	it('forces the direct route and no host for SQLite', () => {
		const record = { ...newConnection('postgres'), route: { kind: 'session' as const, sessionId: 's1' } };
		const sqlite = withEngine(record, 'sqlite');
		expect([sqlite.route, sqlite.host, sqlite.port]).toEqual([{ kind: 'direct' }, '', 0]);
		expect(withEngine(sqlite, 'postgres').host).toBe('127.0.0.1');
	});

	it('reads an unknown engine as the first one', () => {
		expect(engineInfo('oracle').id).toBe('postgres');
	});

	it('shows system databases unless they are the default', () => {
		expect([
			isSystemDatabase('postgres', 'app'),
			isSystemDatabase('postgres', 'postgres'),
			isSystemDatabase('app', 'x')
		]).toEqual([true, false, false]);
	});
});

describe('the connection editor', () => {
	it('names a found server after its engine, machine and label', () => {
		const found = foundConnection(
			{ engine: 'postgres', label: 'docker: pg16', host: '127.0.0.1', port: 5433 },
			'web-1',
			'c1'
		);
		expect(found).toMatchObject({
			name: 'PostgreSQL · web-1 (docker: pg16)',
			port: 5433,
			username: 'postgres',
			route: { kind: 'live', connectionId: 'c1' },
			tls: 'disable'
		});
		const here = foundConnection(
			{ engine: 'redis', label: 'redis-server', host: '127.0.0.1', port: 6379 },
			'This device',
			null
		);
		expect([here.name, here.route, here.tls]).toEqual(['Redis · This device', { kind: 'direct' }, 'prefer']);
	});

	it('opens an unsaved connection without id and with a terminal route made direct', () => {
		const record = { ...newConnection(), id: 'found-1', route: { kind: 'live' as const, connectionId: 'c1' } };
		expect(editUnsaved(record)).toMatchObject({ id: '', route: { kind: 'direct' } });
	});

	it.each<[string, string | null, string]>([
		['', 'app_user', 'app_user'],
		['  ', 'app_user', 'app_user'],
		['alice', 'app_user', 'alice'],
		['', null, ''],
		['', ' ', '']
	])('a chosen entry fills the user name %j with its user %j: %j', (typed, entryUser, want) => {
		expect(userAfterPick(typed, { username: entryUser })).toBe(want);
	});

	it('gives an empty name the engine and the session name or host', () => {
		const record = { ...newConnection('mysql'), host: 'db.lan' };
		expect(effectiveName(record, null)).toBe('MySQL · db.lan');
		expect(effectiveName(record, 'bastion')).toBe('MySQL · bastion');
		expect(effectiveName({ ...newConnection('sqlite'), filePath: '/data/app.db' }, null)).toBe('app.db');
		expect(effectiveName({ ...record, name: '  Prod  ' }, null)).toBe('Prod');
	});
});

describe('row counts of the tree', () => {
	it.each([
		[0, '0'],
		[999, '999'],
		[1500, '1.5k'],
		[2_500_000, '2.5M']
	])('%i reads %s', (n, text) => expect(shortCount(n)).toBe(text));
});

describe('the query history', () => {
	const entry = (sql: string, at = 1): HistoryEntry => ({ sql, at, ms: 3, ok: true, database: 'app' });

	it('drops the oldest entry with the 201st', () => {
		let list: HistoryEntry[] = [];
		for (let i = 0; i < HISTORY_LIMIT + 1; i += 1) list = addEntry(list, entry(`SELECT ${i}`, i));
		expect(list).toHaveLength(HISTORY_LIMIT);
		expect(list[0].sql).toBe('SELECT 200');
		expect(list.at(-1)?.sql).toBe('SELECT 1');
	});

	it('moves a re-run statement to the top without a second entry', () => {
		const list = addEntry(addEntry(addEntry([], entry('A', 1)), entry('B', 2)), entry('A', 3));
		expect(list.map((e) => [e.sql, e.at])).toEqual([
			['A', 3],
			['B', 2]
		]);
	});

	it('keeps the list per connection in local storage', () => {
		const store = new Map<string, string>();
		const storage = {
			getItem: (k: string) => store.get(k) ?? null,
			setItem: (k: string, v: string) => void store.set(k, v)
		};
		saveHistory(storage, 'c1', [entry('A')]);
		expect([...store.keys()]).toEqual(['quorv-db-history-c1']);
		expect(loadHistory(storage, 'c1')).toEqual([entry('A')]);
		store.set('quorv-db-history-c2', 'not json');
		expect(loadHistory(storage, 'c2')).toEqual([]);
	});

	it('says how long ago a run was', () => {
		const now = 10_000_000_000;
		expect([ageOf(now - 30_000, now), ageOf(now - 5 * 60_000, now), ageOf(now - 3 * 3_600_000, now)]).toEqual([
			{ key: 'db.just_now' },
			{ key: 'db.min_ago', n: 5 },
			{ key: 'db.h_ago', n: 3 }
		]);
		expect(ageOf(now - 2 * 86_400_000, now)).toEqual({ date: now - 2 * 86_400_000 });
	});
});

describe('the statement to run', () => {
	// "SELECT 1;  SELECT 2;\nSELECT 3;" as the back end splits it.
	const statements = [
		{ sql: 'SELECT 1;', from: 0, to: 9 },
		{ sql: 'SELECT 2;', from: 11, to: 20 },
		{ sql: 'SELECT 3;', from: 21, to: 30 }
	];

	it.each<[string, string, number, string | null]>([
		['the selection when it has text', 'SELECT 9', 0, 'SELECT 9'],
		['the statement under the cursor for a selection of only spaces', '   ', 14, 'SELECT 2;'],
		['the statement holding the cursor', '', 25, 'SELECT 3;'],
		['the last one ending before the cursor', '', 10, 'SELECT 1;'],
		['the first when the cursor is before all', '', 0, 'SELECT 1;']
	])('takes %s', (_name, selection, cursor, want) => {
		expect(statementToRun(selection, cursor, statements)).toBe(want);
	});

	it('takes the first when the cursor lies before every statement', () => {
		expect(statementToRun('', 0, [{ sql: 'SELECT 5;', from: 4, to: 13 }])).toBe('SELECT 5;');
	});

	it('has nothing to run in an empty script', () => {
		expect(statementToRun('', 0, [])).toBeNull();
	});

	it('writes the Explain form per engine without the trailing ";"', () => {
		expect(explainOf('sqlite', 'SELECT 1;')).toBe('EXPLAIN QUERY PLAN SELECT 1');
		expect(explainOf('postgres', ' SELECT 1 ; ')).toBe('EXPLAIN SELECT 1');
	});

	it('knows the statements that change the catalogue', () => {
		expect(
			['create table t(a int)', ' DROP VIEW v', 'ALTER x', 'rename table a to b', 'SELECT 1', 'created'].map(
				changesCatalogue
			)
		).toEqual([true, true, true, true, false, false]);
	});
});

describe('quoting names', () => {
	it.each<[string, string | null, string, string]>([
		['postgres', null, 'a"b', '"a""b"'],
		['postgres', 'public', 'orders', '"public"."orders"'],
		['sqlite', null, 'x', '"x"'],
		['mssql', 'dbo', 'a]b', '[dbo].[a]]b]'],
		['mysql', 'shop', 'a`b', '`shop`.`a``b`'],
		['mariadb', null, 'x', '`x`']
	])('%s %j %j → %s', (engine, schema, name, want) => {
		expect(qualifiedName(engine as never, schema, name)).toBe(want);
	});

	it('writes the drop and empty statements of the tree', () => {
		expect(dropStatement('postgres', 'materializedView', 'public', 'mv')).toBe('DROP MATERIALIZED VIEW "public"."mv"');
		expect(dropStatement('postgres', 'function', 'public', 'f')).toBe('DROP FUNCTION public.f');
		expect(dropStatement('mssql', 'table', 'dbo', 't')).toBe('DROP TABLE [dbo].[t]');
		expect(truncateStatement('mysql', 'shop', 'orders')).toBe('TRUNCATE TABLE `shop`.`orders`');
	});

	it('asks for the name only on production with a dangerous statement, and copies one ";" per line', () => {
		const danger = { sql: ' DROP TABLE t;; ', risk: { kind: 'danger' as const, reason: 'drops' } };
		const write = { sql: 'UPDATE t SET a = 1', risk: { kind: 'write' as const } };
		expect([
			needsTypedName(true, [write]),
			needsTypedName(true, [write, danger]),
			needsTypedName(false, [danger])
		]).toEqual([false, true, false]);
		expect(statementsText([danger, write])).toBe('DROP TABLE t;\nUPDATE t SET a = 1;');
	});

	it('doubles every quote', () => {
		expect(quoteName('postgres', '""')).toBe('""""""');
	});
});

describe('the result grid', () => {
	it.each<[string, (string | null)[], number]>([
		['id', ['1', '2'], 70],
		['a', ['x'.repeat(20)], 7.4 * 20 + 20],
		['a', [null], 70],
		['name', ['x'.repeat(500)], 420],
		['h'.repeat(30), [], 7.4 * 32 + 20]
	])('starts column %j at its width', (header, values, want) => {
		expect(columnWidth(header, values)).toBeCloseTo(want);
	});

	it('looks only at the first 60 values', () => {
		const values = [...Array(60).fill('a'), 'x'.repeat(40)];
		expect(columnWidth('a', values)).toBe(70);
	});

	it('shows NULL, cuts long values and marks line breaks', () => {
		expect(cellText(null)).toBe('NULL');
		expect(cellText('')).toBe('');
		expect(cellText('a\nb\r\nc')).toBe('a⏎ b⏎ c');
		const long = cellText('y'.repeat(400));
		expect([long.length, long.endsWith('…')]).toEqual([301, true]);
	});

	it('draws the visible rows and 12 more on each side', () => {
		expect(visibleRange(0, 260, 1000)).toEqual({ first: 0, last: 22 });
		expect(visibleRange(26 * 100, 260, 1000)).toEqual({ first: 88, last: 122 });
		expect(visibleRange(26 * 995, 260, 1000)).toEqual({ first: 983, last: 1000 });
	});

	const columns = ['id', 'note'];
	const rows = [
		['1', 'a\tb'],
		['2', null],
		['3', 'line\nbreak']
	];

	it('copies cells as tab-separated lines, blanks for tabs and line feeds', () => {
		const cells = { anchor: { row: 0, col: 0 }, focus: { row: 2, col: 1 }, wholeRows: false };
		expect(selectionTsv(cells, columns, rows)).toBe('1\ta b\n2\t\n3\tline break');
	});

	it('puts the header line first for more than one whole row, not for one', () => {
		const two = { anchor: { row: 1, col: 0 }, focus: { row: 0, col: 0 }, wholeRows: true };
		expect(selectionTsv(two, columns, rows)).toBe('id\tnote\n1\ta b\n2\t');
		const one = { anchor: { row: 1, col: 0 }, focus: { row: 1, col: 0 }, wholeRows: true };
		expect(selectionTsv(one, columns, rows)).toBe('2\t');
	});
});

describe('the table tab', () => {
	const a = { column: 'a', desc: false };
	const aDesc = { column: 'a', desc: true };
	const b = { column: 'b', desc: false };

	it.each([
		['a click sorts ascending', [], 'a', false, [a]],
		['a second click descending', [a], 'a', false, [aDesc]],
		['a third click unsorted', [aDesc], 'a', false, []],
		['a click on another column sorts by it alone', [a], 'b', false, [b]],
		['a click in a multi-column order sorts by that column alone', [a, b], 'a', false, [a]],
		['Shift adds a column', [a], 'b', true, [a, b]],
		['Shift cycles a column in place', [a, b], 'a', true, [aDesc, b]],
		['Shift removes a descending column', [aDesc, b], 'a', true, [b]]
	])('%s', (_name, order, column, shift, want) => {
		expect(nextOrder(order, column as string, shift as boolean)).toEqual(want);
	});

	it('counts the footer from 1 and disables Next after a short page', () => {
		expect([rowRange(0, 200), rowRange(200, 13), rowRange(0, 0)]).toEqual([
			{ from: 1, to: 200 },
			{ from: 201, to: 213 },
			{ from: 0, to: 0 }
		]);
		expect([hasNextPage(200, 200), hasNextPage(199, 200)]).toEqual([true, false]);
	});
});

describe('the client state', () => {
	const view = (id: string, name = id): DbConnectionView => ({ ...newConnection(), id, name, hasPassword: false });
	const connected: ConnectResult = {
		engine: 'postgres',
		databases: ['app', 'postgres'],
		defaultDatabase: 'app',
		server: { version: '16.4', currentDatabase: 'app', currentUser: 'app' }
	};

	function client(overrides: Partial<DbCommands> = {}) {
		const closed: string[] = [];
		const commands: DbCommands = {
			dbListConnections: async () => [view('c1', 'Main')],
			dbConnect: async () => connected,
			dbDisconnect: async () => null,
			dbSchemas: async () => ['public', 'audit'],
			dbObjects: async () => [{ name: 't', kind: 'table', rows: 5, comment: null }],
			dbDeleteConnection: async () => null,
			dbCloseSession: async (_id, _db, owner) => {
				closed.push(owner);
				return null;
			},
			dbCompletion: async () => ({ orders: ['id', 'total'] }),
			...overrides
		};
		return { state: new DbClient(commands), closed };
	}

	it('connects, opens the connection and its default database, and the "public" schema', async () => {
		const { state } = client();
		await state.load();
		expect(await state.connect('c1')).toBe(true);
		await state.loadSchemas('c1', 'app');
		expect(state.expanded[cacheKey('c1')]).toBe(true);
		expect(state.expanded[cacheKey('c1', 'app')]).toBe(true);
		expect(state.expanded[cacheKey('c1', 'app', 'public')]).toBe(true);
		expect(cacheKey('c1', 'app', 'public')).toBe('c1\0app\0public');
	});

	it('counts a failed list as loaded and a failed connect as closed', async () => {
		const { state } = client({
			dbListConnections: async () => {
				throw new Error('`db_list_connections` is not available in this build yet.');
			},
			dbConnect: async () => {
				throw new Error('Not connected');
			}
		});
		await state.load();
		expect([state.loaded, state.saved]).toEqual([true, []]);
		expect(await state.connect('x', newConnection())).toBe(false);
		expect([state.open, state.unsaved, state.connecting]).toEqual([{}, [], {}]);
	});

	it('lists an unsaved connection once it has opened, and keeps a listed one whose reconnect fails', async () => {
		let fail = false;
		const { state } = client({
			dbConnect: async () => {
				if (fail) throw new Error('Connection refused');
				return connected;
			}
		});
		await state.load();
		expect(await state.connect('u1', { ...newConnection(), name: 'Scratch' })).toBe(true);
		expect(await state.connect('u1', { ...newConnection(), name: 'Scratch 2' })).toBe(true);
		expect(state.unsaved.map((c) => [c.id, c.name])).toEqual([['u1', 'Scratch 2']]);
		await state.disconnect('u1');
		fail = true;
		await state.refresh('u1');
		expect(await state.connect('u2', newConnection())).toBe(false);
		expect([state.unsaved.map((c) => c.id), state.open]).toEqual([['u1'], {}]);
		expect(await state.connect('c1', { ...newConnection(), id: 'c1' })).toBe(false);
		expect(state.unsaved.map((c) => c.id)).toEqual(['u1']);
	});

	it('numbers query tabs per connection and keeps one tab per table', async () => {
		const { state } = client();
		await state.load();
		state.openQueryTab('c1', 'app');
		state.openQueryTab('c1', 'app');
		const t1 = state.openTableTab('c1', 'app', 'public', 'orders');
		expect(state.openTableTab('c1', 'app', 'public', 'orders')).toBe(t1);
		expect(state.tabs.map((t) => t.title)).toEqual(['Main · Query 1', 'Main · Query 2', 'orders']);
	});

	it('titles query tabs in the current language, also tabs opened before a switch', async () => {
		const { state } = client();
		await state.load();
		state.openQueryTab('c1', 'app');
		try {
			await setLocale('de');
			state.openQueryTab('c1', 'app');
			state.openTableTab('c1', 'app', 'public', 'orders');
			expect(state.tabs.map(dbTabTitle)).toEqual(['Main · Abfrage 1', 'Main · Abfrage 2', 'orders']);
			await setLocale('fr');
			expect(state.tabs.map(dbTabTitle)).toEqual(['Main · Requête 1', 'Main · Requête 2', 'orders']);
		} finally {
			await setLocale('en');
		}
		expect(state.tabs.map(dbTabTitle)).toEqual(['Main · Query 1', 'Main · Query 2', 'orders']);
	});

	it('disconnecting drops the caches and closes the tabs, closing their sessions', async () => {
		const { state, closed } = client();
		await state.load();
		await state.connect('c1');
		await state.loadObjects('c1', 'app', 'public');
		const query = state.openQueryTab('c1', 'app');
		state.openTableTab('c1', 'app', 'public', 't');
		await state.disconnect('c1');
		expect([state.tabs, state.activeTabId, state.objects, state.open]).toEqual([[], null, {}, {}]);
		expect(closed).toEqual([query]);
	});

	it('asks for a list once while it loads, keeps a failure until a refresh, then asks again', async () => {
		let calls = 0;
		let fail = true;
		const { state } = client({
			dbObjects: async () => {
				calls += 1;
				if (fail) throw new Error('Not connected');
				return [];
			}
		});
		await Promise.all([state.loadObjects('c1', 'app', null), state.loadObjects('c1', 'app', null)]);
		await state.loadObjects('c1', 'app', null);
		expect([calls, state.loadErrors[cacheKey('c1', 'app', null)]]).toEqual([1, 'Not connected']);
		fail = false;
		state.dropCaches('c1', 'app');
		await state.loadObjects('c1', 'app', null);
		expect([calls, state.objects[cacheKey('c1', 'app', null)], state.loadErrors]).toEqual([2, [], {}]);
	});

	it('reads the completion once per schema, none after a failure, and again after a drop', async () => {
		let calls = 0;
		let fail = false;
		const { state } = client({
			dbCompletion: async (place) => {
				calls += 1;
				if (fail) throw new Error('Not connected');
				return { [place.schema ?? place.database]: ['a'] };
			}
		});
		await Promise.all([state.loadCompletion('c1', 'app', 'public'), state.loadCompletion('c1', 'app', 'public')]);
		expect([calls, state.completions[cacheKey('c1', 'app', 'public')]]).toEqual([1, { public: ['a'] }]);
		fail = true;
		await state.loadCompletion('c1', 'app', null);
		await state.loadCompletion('c1', 'app', null);
		expect([calls, state.completions[cacheKey('c1', 'app', null)]]).toEqual([2, {}]);
		fail = false;
		state.dropCaches('c1', 'app');
		expect(state.completions).toEqual({});
		await state.loadCompletion('c1', 'app', null);
		expect([calls, state.completions[cacheKey('c1', 'app', null)]]).toEqual([3, { app: ['a'] }]);
	});

	it('completes the tables and columns of the schema besides keywords', async () => {
		const namespace = completionNamespace('public', { orders: ['id', 'total'] });
		const labels = async (doc: string) => {
			const state = EditorState.create({ doc, extensions: sqlLanguage('postgres', 'public', namespace) });
			const sources = state.languageDataAt<CompletionSource>('autocomplete', doc.length);
			const found: string[] = [];
			for (const source of sources) {
				const result = await source(new CompletionContext(state, doc.length, true));
				if (result) found.push(...result.options.map((o) => o.label));
			}
			return found;
		};
		expect(await labels('SELECT * FROM ord')).toEqual(expect.arrayContaining(['orders', 'SELECT']));
		expect(await labels('SELECT orders.')).toEqual(expect.arrayContaining(['id', 'total']));
		expect(await labels('SELECT public.orders.')).toEqual(expect.arrayContaining(['id', 'total']));
		expect(completionNamespace('public', undefined)).toBeUndefined();
		expect(await labels('SELECT * FROM ord')).not.toContain('id');
	});

	it('drops one database caches and keeps the others', async () => {
		const { state } = client();
		await state.loadObjects('c1', 'app', 'public');
		await state.loadObjects('c1', 'app2', 'public');
		state.dropCaches('c1', 'app');
		expect(Object.keys(state.objects)).toEqual([cacheKey('c1', 'app2', 'public')]);
	});
});
