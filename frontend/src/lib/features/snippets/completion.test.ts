import { describe, expect, it } from 'vitest';
import { nextTypedLine, SnippetIndex } from './completion';

const snip = (id: string, command: string) => ({ id, name: `n-${id}`, command, tags: [] });

describe('SnippetIndex', () => {
	const index = new SnippetIndex([snip('1', 'git status'), snip('2', 'git stash'), snip('3', 'Docker ps')]);

	it('needs two characters and offers the rest of the first command below', () => {
		expect(index.lookup('g')).toBeNull();
		expect(index.lookup('gi')).toEqual({ command: 'git status', name: 'n-1', ghost: 't status' });
		expect(index.lookup('git sta')?.ghost).toBe('tus');
		expect(index.lookup('git stas')?.ghost).toBe('h');
	});

	it('offers no command that holds a line break or another control character', () => {
		const lines = new SnippetIndex([
			snip('1', 'cd /srv\nrm -r old'),
			snip('2', 'cd /srv\rrm -r old'),
			snip('3', 'cd\t/srv'),
			snip('4', 'cd /srv && ls')
		]);
		expect(lines.lookup('cd')).toEqual({ command: 'cd /srv && ls', name: 'n-4', ghost: ' /srv && ls' });
		expect(lines.lookup('cd /srv\n')).toBeNull();
	});

	it('matches without regard to case and offers nothing for a whole command or no match', () => {
		expect(index.lookup('DO')?.ghost).toBe('cker ps');
		expect(index.lookup('git status')).toBeNull();
		expect(index.lookup('xy')).toBeNull();
	});
});

describe('nextTypedLine', () => {
	it.each([
		['gi', 't', 'git', true],
		['git', '\x7f', 'gi', true],
		['git', '\b', 'gi', true],
		['git', '\r', '', false],
		['git', '\n', '', false],
		['git', '\x03', '', false],
		['git', '\x1b[A', '', false],
		['git', 'pasted text', '', false],
		['', 'é', 'é', true]
	])('%j + %j gives %j', (line, data, next, changed) => {
		expect(nextTypedLine(line, data)).toEqual({ line: next, changed });
	});
});
