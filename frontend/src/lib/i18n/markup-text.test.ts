// The markup of every component shows words only through the catalogue: a text node with letters
// outside a `t(...)` call fails unless the list below names it with its reason.
import { readdirSync, readFileSync } from 'node:fs';
import { join, relative } from 'node:path';
import { parse } from 'svelte/compiler';
import { describe, expect, it } from 'vitest';

/** Texts that stay as written, by file (under src/) and text. */
const ALLOWED: { file: string; text: string; reason: string }[] = [
	{
		file: 'lib/features/shell/ElsewhereNotice.svelte',
		text: 'Use here',
		reason: 'stays beside the back end sentence it answers, which is not translated (docs/decisions/channel.md)'
	},
	...['lib/features/session-editor/QuickConnect.svelte', 'lib/features/session-editor/SessionEditor.svelte'].flatMap(
		(file) => ['SOCKS5', 'SOCKS4', 'HTTP'].map((text) => ({ file, text, reason: 'a proxy protocol name' }))
	),
	{ file: 'lib/features/settings/AppearancePage.svelte', text: 'px', reason: 'the unit of a font size' },
	{ file: 'lib/features/terminal/TouchKeyBar.svelte', text: 'A−', reason: 'a symbol; its label is translated' },
	{ file: 'lib/features/terminal/TouchKeyBar.svelte', text: 'A+', reason: 'a symbol; its label is translated' },
	{
		file: 'lib/features/databases/DbSidebar.svelte',
		text: 'PROD',
		reason: 'the fixed production badge, like an environment code'
	},
	{ file: 'lib/features/databases/DbSidebar.svelte', text: 'RO', reason: 'the fixed read-only badge beside PROD' },
	{
		file: 'lib/features/databases/ConnectionFlags.svelte',
		text: 'PROD',
		reason: 'the fixed production badge, like an environment code'
	}
];

const src = join(import.meta.dirname, '..', '..');
const components = (dir: string): string[] =>
	readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
		const path = join(dir, entry.name);
		if (entry.isDirectory()) return components(path);
		return entry.name.endsWith('.svelte') ? [path] : [];
	});

type Node = { type?: string; data?: string; start?: number; [field: string]: unknown };

/** The text nodes of a component's markup (not its scripts, styles or attribute values) that have letters. */
function wordsInMarkup(source: string): { text: string; line: number }[] {
	const found: { text: string; line: number }[] = [];
	const walk = (node: unknown): void => {
		if (Array.isArray(node)) return node.forEach(walk);
		if (!node || typeof node !== 'object') return;
		const n = node as Node;
		if (n.type === 'Text' && /\p{L}/u.test(n.data ?? '')) {
			found.push({ text: (n.data ?? '').trim(), line: source.slice(0, n.start).split('\n').length });
		}
		for (const [field, value] of Object.entries(n)) {
			if (field !== 'attributes' && field !== 'expression') walk(value);
		}
	};
	walk(parse(source, { modern: true }).fragment);
	return found;
}

describe('markup text', () => {
	const files = components(src);
	const texts = files.flatMap((path) =>
		wordsInMarkup(readFileSync(path, 'utf8')).map((t) => ({ file: relative(src, path), ...t }))
	);

	it('finds the components', () => {
		expect(files.length).toBeGreaterThan(50);
	});

	it('has no words outside the catalogue that are not listed', () => {
		const unlisted = texts.filter((t) => !ALLOWED.some((a) => a.file === t.file && a.text === t.text));
		expect(unlisted.map((t) => `${t.file}:${t.line}: "${t.text}"`)).toEqual([]);
	});

	it('lists only texts that are still there, each with a reason', () => {
		const stale = ALLOWED.filter((a) => !a.reason || !texts.some((t) => t.file === a.file && t.text === a.text));
		expect(stale.map((a) => `${a.file}: "${a.text}"`)).toEqual([]);
	});
});
