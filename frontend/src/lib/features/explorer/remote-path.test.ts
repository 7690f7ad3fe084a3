import { execFileSync } from 'node:child_process';
import { describe, expect, it } from 'vitest';
import { shownBytesParts, shownBytesText } from '$lib/features/mcp/escape';
import { cdLineOf, childOf, copiedName, copiedPath, crumbsOf, parentOf, samePath, shellWord } from './remote-path';

const bytes = (text: string) => [...Buffer.from(text, 'latin1')];
const utf8 = (text: string) => [...Buffer.from(text, 'utf8')];

describe('names drawn with their hidden characters as escapes', () => {
	it.each([
		['plain UTF-8', utf8('notes.txt'), 'notes.txt'],
		['an accent in UTF-8', utf8('fée.txt'), 'fée.txt'],
		['a latin-1 byte', bytes('f\xe9e.txt'), 'f\\xE9e.txt'],
		['two latin-1 bytes that differ', bytes('a\xff'), 'a\\xFF'],
		['a cut UTF-8 sequence', [0x61, 0xc3], 'a\\xC3'],
		['an overlong slash', [0xc0, 0xaf], '\\xC0\\xAF'],
		['a right-to-left override', utf8('invoice\u202Etxt.exe'), 'invoice\\u{202E}txt.exe'],
		['a zero-width space', utf8('a\u200Bb'), 'a\\u{200B}b'],
		['a word joiner and a BOM', utf8('\u2060x\uFEFF'), '\\u{2060}x\\u{FEFF}'],
		['an isolate and a mark', utf8('\u2066a\u2069\u200E\u061C'), '\\u{2066}a\\u{2069}\\u{200E}\\u{061C}'],
		['C0, DEL and C1', utf8('a\u0001b\u007fc\u0085'), 'a\\x01b\\x7Fc\\x85'],
		['escape and line feed', utf8('\u001b[31m\n'), '\\e[31m\\n'],
		['a latin-1 byte beside a bidi control', [...bytes('d\xef'), ...utf8('\u202Er')], 'd\\xEF\\u{202E}r']
	])('%s', (_, name, shown) => expect(shownBytesText(name)).toBe(shown));

	it('marks each escape as one part and keeps plain runs whole', () => {
		expect(shownBytesParts(bytes('f\xe9e.txt'))).toEqual([
			{ text: 'f', escaped: false },
			{ text: '\\xE9', escaped: true },
			{ text: 'e.txt', escaped: false }
		]);
	});
});

describe('paths with exact bytes', () => {
	const folder = { text: '/home/u/d\uFFFDr', bytes: bytes('/home/u/d\xefr') };

	it('keeps the bytes through parent, child and crumbs', () => {
		expect(parentOf({ text: '/home/u/d\uFFFDr/f', bytes: bytes('/home/u/d\xefr/f') })).toEqual(folder);
		expect(parentOf({ text: '/a', bytes: bytes('/a') })).toEqual({ text: '/', bytes: [0x2f] });
		expect(childOf(folder, 'né')).toEqual({
			text: '/home/u/d\uFFFDr/né',
			bytes: [...bytes('/home/u/d\xefr/'), ...utf8('né')]
		});
		expect(childOf({ text: '/tmp' }, 'x')).toEqual({ text: '/tmp/x' });
		const crumbs = crumbsOf(folder);
		expect(crumbs.map((c) => c.label)).toEqual(['/', 'home', 'u', 'd\uFFFDr']);
		expect(crumbs[3].labelBytes).toEqual(bytes('d\xefr'));
		expect(crumbs[3].path).toEqual(folder);
		expect(crumbs[2].path).toEqual({ text: '/home/u' });
	});

	it('compares folders by their bytes', () => {
		expect(samePath(folder, { text: '/home/u/d\uFFFDr/', bytes: bytes('/home/u/d\xefr/') })).toBe(true);
		expect(samePath(folder, { text: '/home/u/d\uFFFDr' })).toBe(false);
		expect(samePath({ text: '/tmp/' }, { text: '/tmp', bytes: utf8('/tmp') })).toBe(true);
	});

	it.each([
		[{ text: "/tmp/it's" }, "'/tmp/it'\\''s'"],
		[{ text: '/tmp/fée', bytes: utf8('/tmp/fée') }, "'/tmp/fée'"],
		[{ text: '/tmp/f\uFFFDe', bytes: bytes('/tmp/f\xe9e') }, `"$(printf '/tmp/f\\351e')"`],
		[{ text: "/t/%s\\\uFFFD'", bytes: bytes("/t/%s\\\xff'") }, `"$(printf '/t/%%s\\\\\\377'\\''')"`]
	])('the shell word of %j is %s, which sh reads as the exact bytes', (path, word) => {
		expect(shellWord(path)).toBe(word);
		const read = execFileSync('sh', ['-c', `printf %s ${word}`]);
		expect([...read]).toEqual('bytes' in path ? path.bytes : utf8(path.text));
	});

	it('cd types the word, never a control character; copy path gives the word only when it must', () => {
		expect(cdLineOf(folder)).toBe(`cd "$(printf '/home/u/d\\357r')"\n`);
		expect(cdLineOf({ text: '/x\uFFFD', bytes: [...bytes('/x'), 0x9b] })).toBeNull();
		expect(cdLineOf({ text: '/x\u0015', bytes: utf8('/x\u0015') })).toBeNull();
		expect(copiedPath(folder)).toBe(`"$(printf '/home/u/d\\357r')"`);
		expect(copiedPath({ text: '/tmp/fée', bytes: utf8('/tmp/fée') })).toBe('/tmp/fée');
	});

	it.each([
		['a plain name', { name: 'notes.txt', nameBytes: utf8('notes.txt') }, 'notes.txt'],
		['a UTF-8 name with a blank and a quote', { name: "it's fée", nameBytes: utf8("it's fée") }, "it's fée"],
		['a name without bytes', { name: 'x y' }, 'x y'],
		['a latin-1 name', { name: 'f\uFFFDe.txt', nameBytes: bytes('f\xe9e.txt') }, `"$(printf 'f\\351e.txt')"`],
		[
			'a latin-1 name with a quote and a percent sign',
			{ name: "%\uFFFD'", nameBytes: bytes("%\xff'") },
			`"$(printf '%%\\377'\\''')"`
		]
	])('copy filename of %s gives %j', (_, entry, copied) => {
		expect(copiedName(entry)).toBe(copied);
		if (copied.startsWith('"$(')) {
			// The copied word, pasted into sh, is the exact name.
			const read = execFileSync('sh', ['-c', `printf %s ${copied}`]);
			expect([...read]).toEqual('nameBytes' in entry ? entry.nameBytes : null);
		}
	});
});
