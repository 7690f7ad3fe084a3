import { describe, expect, it } from 'vitest';
import {
	breadcrumbs,
	cdLine,
	downloadFileName,
	dragFileName,
	dragFolderParts,
	entrySize,
	filterEntries,
	fnv1a32,
	formatSize,
	LISTED_CEILING,
	ListingPieces,
	localBaseName,
	OVERSCAN_ROWS,
	parentPath,
	ROW_HEIGHT,
	sortEntries,
	typedPath,
	visibleRows,
	type RemoteEntry
} from './explorer-rules';

const entry = (name: string, isDirectory = false, size = 0, permissions = '-rw-r--r--'): RemoteEntry => ({
	name,
	path: `/d/${name}`,
	isDirectory,
	size,
	modified: 0,
	permissions
});

describe('paths', () => {
	it('gives a crumb per segment with the path up to it', () => {
		expect(breadcrumbs('/var/log')).toEqual([
			{ label: '/', path: '/' },
			{ label: 'var', path: '/var' },
			{ label: 'log', path: '/var/log' }
		]);
		expect(breadcrumbs('/')).toEqual([{ label: '/', path: '/' }]);
		expect(breadcrumbs('/a//b/')).toEqual([
			{ label: '/', path: '/' },
			{ label: 'a', path: '/a' },
			{ label: 'b', path: '/a/b' }
		]);
	});

	it.each([
		['/var/log', '/var'],
		['/var', '/'],
		['/', '/'],
		['/a/b/', '/a']
	])('the parent of %s is %s', (path, parent) => expect(parentPath(path)).toBe(parent));

	it.each([
		['  /etc ', '/etc'],
		['home/me', '/home/me'],
		['   ', null]
	])('a typed path %j becomes %j', (text, path) => expect(typedPath(text)).toBe(path));

	it.each([
		['/home/me/notes.txt', 'notes.txt'],
		['C:\\Users\\me\\a b.txt', 'a b.txt'],
		['mixed\\dir/name', 'name']
	])('the local file name of %s is %s', (path, name) => expect(localBaseName(path)).toBe(name));
});

describe('listing', () => {
	it('puts folders first, then files, each by name', () => {
		const sorted = sortEntries([entry('b.txt'), entry('zeta', true), entry('A.txt'), entry('alpha', true)]);
		expect(sorted.map((e) => e.name)).toEqual(['alpha', 'zeta', 'A.txt', 'b.txt']);
	});

	it('filters by name ignoring case', () => {
		const list = [entry('README.md'), entry('readme-old'), entry('src', true)];
		expect(filterEntries(list, 'ReadMe').map((e) => e.name)).toEqual(['README.md', 'readme-old']);
		expect(filterEntries(list, '')).toHaveLength(3);
	});

	it.each([
		[0, '0 B'],
		[1023, '1023 B'],
		[1024, '1.0 KB'],
		[1536, '1.5 KB'],
		[1_048_575, '1024.0 KB'],
		[1_048_576, '1.0 MB'],
		[5 * 1_048_576 + 104_858, '5.1 MB'],
		[1_073_741_824, '1.0 GB']
	])('%d bytes show as %s', (bytes, text) => expect(formatSize(bytes)).toBe(text));

	it('shows no size for folders, links and unknown sizes', () => {
		expect(entrySize(entry('d', true, 4096, 'drwxr-xr-x'))).toBe('');
		expect(entrySize(entry('l', false, 12, 'lrwxrwxrwx'))).toBe('');
		expect(entrySize(entry('u', false, -1))).toBe('');
		expect(entrySize(entry('f', false, 2048))).toBe('2.0 KB');
	});
});

describe('typing cd into a shell', () => {
	it.each([
		['/srv/data', "cd '/srv/data'\n"],
		["/home/it's", "cd '/home/it'\\''s'\n"],
		['/tmp/$x `id` -rf', "cd '/tmp/$x `id` -rf'\n"],
		['/home/café', "cd '/home/café'\n"]
	])('quotes %j', (path, line) => expect(cdLine(path)).toBe(line));
	it.each(['/a\nb', '/x\u0015touch PWNED\r', '/x\u0003y', '/x\u001b[2J', '/x\u007f', '/x\u009b1m'])(
		'never types %j',
		(path) => expect(cdLine(path)).toBeNull()
	);
});

describe('drag folders', () => {
	it.each([
		['', '811c9dc5'],
		['a', 'e40c292c'],
		['foobar', 'bf9cf968']
	])('FNV-1a of %j is %s', (text, hash) => expect(fnv1a32(text)).toBe(hash));

	it('hashes the UTF-8 bytes of the connection id, a space and the path', () => {
		expect(fnv1a32('é')).toBe('1e9de8c1');
		expect(dragFolderParts('c1', '/tmp/ü x')).toEqual(['quorv-drag', '30c3f1b9']);
	});

	it.each([
		['report.pdf', 'report.pdf'],
		['a b-c:d*e?f"g<h>i|j\\k/l', 'a_b_c_d_e_f_g_h_i_j_k_l'],
		['...hidden', '_hidden'],
		['.bashrc', '_bashrc'],
		['', 'file'],
		['x'.repeat(250), 'x'.repeat(200)],
		['ü'.repeat(201), 'ü'.repeat(200)]
	])('the local name of %j is %j', (name, safe) => expect(dragFileName(name)).toBe(safe));
});

describe('download names', () => {
	it.each([
		['report.txt', 'report.txt'],
		['../../../../x/evil', 'evil'],
		['/etc/passwd', 'passwd'],
		['..', 'download'],
		['.', 'download'],
		['a/', 'download'],
		['x\u0015touch PWNED\r', 'x_touch PWNED_'],
		['esc\u001b[2J\u009b', 'esc_[2J_'],
		['.bashrc', '.bashrc'],
		['café ü', 'café ü']
	])('the offered name of %j is %j', (name, safe) => expect(downloadFileName(name)).toBe(safe));
});

describe('the rows drawn of a long listing', () => {
	const cases: { count: number; offset: number; height: number; start: number; end: number }[] = [
		// At the top of 100,000 rows in a view of 20 rows: those and the rows after them.
		{ count: 100_000, offset: 0, height: 20 * ROW_HEIGHT, start: 0, end: 20 + OVERSCAN_ROWS },
		// Scrolled to row 500, part way into it.
		{
			count: 100_000,
			offset: 500 * ROW_HEIGHT + 5,
			height: 10 * ROW_HEIGHT,
			start: 500 - OVERSCAN_ROWS,
			end: 511 + OVERSCAN_ROWS
		},
		// At the very end: up to the last row, never past it.
		{
			count: 100_000,
			offset: 99_990 * ROW_HEIGHT,
			height: 10 * ROW_HEIGHT,
			start: 99_990 - OVERSCAN_ROWS,
			end: 100_000
		},
		// The list starts two rows below the view top (fields above it): the three rows in view.
		{ count: 50, offset: -48, height: 5 * ROW_HEIGHT, start: 0, end: 3 + OVERSCAN_ROWS },
		// A short list is drawn whole; an empty one not at all.
		{ count: 3, offset: 0, height: 400, start: 0, end: 3 },
		{ count: 0, offset: 0, height: 400, start: 0, end: 0 },
		// A view without a height yet still draws the first rows.
		{ count: 100, offset: 0, height: 0, start: 0, end: OVERSCAN_ROWS }
	];
	it.each(cases)('$count rows at $offset px in $height px: $start to $end', ({ count, offset, height, start, end }) => {
		expect(visibleRows(count, offset, height)).toEqual({ start, end });
	});
});

describe('the pieces of a listing', () => {
	const numbered = (n: number): RemoteEntry => ({
		name: `entry-${n}`,
		path: `/big/entry-${n}`,
		isDirectory: false,
		size: 0,
		modified: 0,
		permissions: '-rw-r--r--'
	});
	it('keeps every entry up to the ceiling and none past it', () => {
		const pieces = new ListingPieces();
		const piece = Array.from({ length: 1000 }, (_, i) => numbered(i));
		for (let i = 0; i < LISTED_CEILING / 1000 + 2; i++) pieces.take(piece);
		expect(pieces.entries.length).toBe(LISTED_CEILING);
		const few = new ListingPieces();
		few.take([numbered(1), numbered(2)]);
		few.takeText(JSON.stringify([numbered(3)]));
		expect(few.entries.map((e) => e.name)).toEqual(['entry-1', 'entry-2', 'entry-3']);
	});
});
