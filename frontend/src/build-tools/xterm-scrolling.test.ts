import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { afterAll, describe, expect, it } from 'vitest';
import { XTERM_CHANGES, XTERM_MODULE, applyChanges, xtermScrolling } from './xterm-scrolling';

const require = createRequire(import.meta.url);
const modulePath = require.resolve('@xterm/xterm').replace(/xterm\.js$/, 'xterm.mjs');
const original = readFileSync(modulePath, 'utf8');
const folder = mkdtempSync(join(tmpdir(), 'xterm-scrolling-'));
afterAll(() => rmSync(folder, { recursive: true, force: true }));

type XtermModule = typeof import('@xterm/xterm');
const modules = new Map<boolean, Promise<XtermModule>>();

/** The widget's module as the page gets it (changed) or as it ships (not), written and loaded once. */
function widget(changed: boolean): Promise<XtermModule> {
	let loaded = modules.get(changed);
	if (!loaded) {
		const file = join(folder, changed ? 'changed.mjs' : 'original.mjs');
		// Without its source map's name: the map is not beside the copy.
		const code = (changed ? applyChanges(original) : original).replace(/\/\/# sourceMappingURL=.*$/m, '');
		writeFileSync(file, code);
		loaded = import(/* @vite-ignore */ pathToFileURL(file).href) as Promise<XtermModule>;
		modules.set(changed, loaded);
	}
	return loaded;
}

interface Line {
	_combined: Record<number, string>;
	_extendedAttrs: Record<number, unknown>;
}
type Widget = InstanceType<Awaited<ReturnType<typeof widget>>['Terminal']>;
const lines = (t: Widget) =>
	(t as unknown as { _core: { buffer: { lines: { get(i: number): Line; length: number } } } })._core.buffer.lines;
const write = (t: Widget, text: string) => new Promise<void>((done) => t.write(text, done));

// Output whose lines have combining characters, wide characters, an underline of its own style and
// colour (extended attributes) and a link, scrolled through a scrollback of a few lines so that
// every kind of line is reused for every other kind.
const SPECIAL = [
	'e\u0301t\u00e9 cafe\u0301',
	'\u4f60\u597d wide',
	'\x1b[4:3m\x1b[58;2;10;20;30mcurly\x1b[0m plain',
	'\x1b]8;;https://example.org/\x07link\x1b]8;;\x07 after',
	'\u{1f468}\u200d\u{1f469}\u200d\u{1f467} family'
];
const OUTPUT = Array.from({ length: 60 }, (_, i) =>
	i % 2 === 0 ? SPECIAL[(i / 2) % SPECIAL.length] : `line ${i}`
).join('\r\n');

async function screenOf(changed: boolean) {
	const { Terminal } = await widget(changed);
	const t = new Terminal({ cols: 30, rows: 4, scrollback: 6, allowProposedApi: true });
	await write(t, OUTPUT);
	const b = t.buffer.active;
	const rows = [];
	for (let y = 0; y < b.length; y++) {
		const line = b.getLine(y)!;
		const cells = [];
		for (let x = 0; x < line.length; x++) {
			const c = line.getCell(x)!;
			cells.push([c.getChars(), c.getWidth(), c.isUnderline(), c.getFgColor()]);
		}
		const raw = lines(t).get(y);
		rows.push({
			text: line.translateToString(true),
			cells,
			combined: { ...raw._combined },
			extended: Object.keys(raw._extendedAttrs)
		});
	}
	t.dispose();
	return rows;
}

describe("the terminal widget's scrolling as the page bundles it", () => {
	it('makes each change in the widget as it ships, and fails the build naming a change whose text is gone', () => {
		const changed = applyChanges(original);
		for (const change of XTERM_CHANGES) {
			expect(changed).toContain(change.to);
			expect(changed).not.toContain(change.from);
		}
		const cases = [
			{ code: original.replace(XTERM_CHANGES[0].from, ''), problem: 'not found', change: XTERM_CHANGES[0] },
			{ code: original + XTERM_CHANGES[1].from, problem: 'found more than once', change: XTERM_CHANGES[1] }
		];
		for (const { code, problem, change } of cases) {
			expect(() => applyChanges(code)).toThrow(problem);
			expect(() => applyChanges(code)).toThrow(change.what);
		}
	});

	it("changes only the widget's module", () => {
		const plugin = xtermScrolling();
		const transform = plugin.transform as (code: string, id: string) => { code: string } | null;
		expect(transform.call({}, 'let a = 1;', '/app/src/lib/x.ts')).toBeNull();
		expect(transform.call({}, original, modulePath)?.code).toBe(applyChanges(original));
		expect(XTERM_MODULE.test('C:\\app\\node_modules\\@xterm\\xterm\\lib\\xterm.mjs')).toBe(true);
	});

	it('gives the same screen and scrollback, cell by cell, as the widget as it ships', async () => {
		const [shipped, changed] = [await screenOf(false), await screenOf(true)];
		expect(changed).toEqual(shipped);
		const texts = changed.map((r) => r.text);
		expect(texts).toContain('e\u0301t\u00e9 cafe\u0301');
		expect(changed.find((r) => r.text.startsWith('curly'))?.extended.length).toBeGreaterThan(0);
		// A plain line that reuses one with combined characters has none left.
		for (const row of changed.filter((r) => r.text.startsWith('line '))) expect(row.combined).toEqual({});
	});

	it('reuses a scrolled-out line without giving it new maps when neither line holds any', async () => {
		const kept = async (changed: boolean) => {
			const { Terminal } = await widget(changed);
			const t = new Terminal({ cols: 20, rows: 3, scrollback: 4 });
			await write(t, 'a\r\nb\r\nc\r\nd\r\ne\r\nf\r\ng\r\n');
			const before = Array.from({ length: lines(t).length }, (_, i) => lines(t).get(i));
			const maps = before.map((l) => [l._combined, l._extendedAttrs]);
			await write(t, 'h\r\ni\r\nj\r\nk\r\nl\r\nm\r\nn\r\n');
			const same = before.filter((l, i) => l._combined === maps[i][0] && l._extendedAttrs === maps[i][1]).length;
			t.dispose();
			return { same, of: before.length };
		};
		expect(await kept(false)).toEqual({ same: 0, of: 7 });
		expect(await kept(true)).toEqual({ same: 7, of: 7 });
	});
});
