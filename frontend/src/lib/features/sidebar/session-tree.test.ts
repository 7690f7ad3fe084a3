import { describe, expect, it } from 'vitest';
import type { SavedSession, SessionFolder } from '$lib/api/sessions';
import {
	buildTree,
	folderParents,
	parseSearch,
	quickConnectTarget,
	rangeBetween,
	sessionAddress,
	storedSidebarWidth
} from './session-tree';

const session = (name: string, extra: Partial<SavedSession> = {}): SavedSession => ({
	id: name,
	name,
	host: `${name}.example.com`,
	port: 22,
	username: 'ops',
	auth_method: { type: 'Agent' },
	tags: [],
	folder_id: null,
	vault_id: null,
	...extra
});
const folder = (id: string, parent: string | null = null, vault: string | null = null): SessionFolder => ({
	id,
	name: id,
	parent_id: parent,
	vault_id: vault
});
const names = (rows: ReturnType<typeof buildTree>['rows']) =>
	rows.map((r) => (r.type === 'folder' ? `[${r.folder.name}:${r.count}]` : r.session.name));
const noSearch = parseSearch('');

describe('session tree', () => {
	it.each([
		['10.0.0.5', true],
		['server1', false],
		['server1:2222', true],
		['admin@server1', true],
		['db.example.com', true],
		['@server1', false],
		['two words', false]
	])('reads "%s" as a quick-connect address: %s', (text, expected) => {
		expect(quickConnectTarget(text) !== null).toBe(expected);
	});

	it('parses user, host and port of a quick-connect address', () => {
		expect(quickConnectTarget(' root@a@b.example.org:2200 ')).toEqual({
			host: 'b.example.org',
			username: 'root@a',
			port: 2200
		});
	});

	it('searches by /regex/ and reports a broken pattern', () => {
		const all = [session('prod-1'), session('prod-22'), session('production')];
		const search = parseSearch('/prod-\\d+/');
		expect(all.filter(search.test).map((s) => s.name)).toEqual(['prod-1', 'prod-22']);
		const broken = parseSearch('/[/');
		expect(broken.error).toBeTruthy();
		expect(all.filter(broken.test)).toEqual([]);
		expect(all.filter(parseSearch('PROD-2').test).map((s) => s.name)).toEqual(['prod-22']);
	});

	it('writes addresses with the port only when it is not the default of the kind', () => {
		expect(sessionAddress(session('a'))).toBe('ops@a.example.com');
		expect(sessionAddress(session('a', { port: 2222 }))).toBe('ops@a.example.com:2222');
		expect(sessionAddress(session('a', { kind: 'rdp', port: 3389, username: '' }))).toBe('a.example.com');
	});

	it('nests folders, counts sub-folders, and puts loops and missing parents at the root', () => {
		const folders = [folder('loop', 'loop'), folder('prod'), folder('web', 'prod'), folder('orphan', 'gone')];
		expect(folderParents(folders).get('loop')).toBeNull();
		const sessions = [
			session('w1', { folder_id: 'web' }),
			session('p1', { folder_id: 'prod' }),
			session('x', { folder_id: 'loop' }),
			session('o', { folder_id: 'orphan' }),
			session('free', { folder_id: 'deleted' })
		];
		const tree = buildTree(sessions, folders, { filter: 'all', search: noSearch, folded: new Set() });
		expect(names(tree.rows)).toEqual(['[loop:1]', 'x', '[orphan:1]', 'o', '[prod:2]', '[web:1]', 'w1', 'p1']);
		expect(tree.ungrouped.map((s) => s.name)).toEqual(['free']);
	});

	it('shows empty folders of the filtered vaults (all of them in "All vaults") until a search hides them, and folded content only while searching', () => {
		const folders = [folder('empty'), folder('mine', null, 'v1'), folder('prod')];
		const sessions = [session('a', { folder_id: 'prod' }), session('b', { vault_id: 'v1' })];
		// A folder just made in "All vaults" holds nothing yet and must stay in view.
		expect(names(buildTree(sessions, folders, { filter: 'all', search: noSearch, folded: new Set() }).rows)).toEqual([
			'[empty:0]',
			'[mine:0]',
			'[prod:1]',
			'a'
		]);
		expect(names(buildTree(sessions, folders, { filter: 'v1', search: noSearch, folded: new Set() }).rows)).toEqual([
			'[mine:0]'
		]);
		expect(names(buildTree(sessions, folders, { filter: null, search: noSearch, folded: new Set() }).rows)).toEqual([
			'[empty:0]',
			'[prod:1]',
			'a'
		]);
		expect(
			names(buildTree(sessions, folders, { filter: 'all', search: parseSearch('a'), folded: new Set() }).rows)
		).toEqual(['[prod:1]', 'a']);
		const folded = buildTree(sessions, folders, { filter: 'all', search: noSearch, folded: new Set(['prod']) });
		expect([names(folded.rows), folded.visible.map((s) => s.name)]).toEqual([
			['[empty:0]', '[mine:0]', '[prod:1]'],
			['b']
		]);
		const searching = buildTree(sessions, folders, {
			filter: 'all',
			search: parseSearch('a'),
			folded: new Set(['prod'])
		});
		expect(names(searching.rows)).toEqual(['[prod:1]', 'a']);
	});

	it('selects a range in display order from the anchor', () => {
		const visible = ['a', 'b', 'c', 'd'].map((n) => session(n));
		expect(rangeBetween(visible, 'd', 'b')).toEqual(['b', 'c', 'd']);
		expect(rangeBetween(visible, null, 'c')).toEqual(['c']);
	});

	it.each([
		['800', 240],
		['300', 300],
		[null, 240],
		['abc', 240]
	])('reads a stored sidebar width %s as %i', (text, width) => {
		expect(storedSidebarWidth(text)).toBe(width);
	});
});
