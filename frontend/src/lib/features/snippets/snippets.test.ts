import { describe, expect, it, vi } from 'vitest';

vi.mock('$lib/api/snippet', () => ({}));
const { fieldsOf, matches, pastedPreview } = await import('./snippets.svelte');

describe('snippet form and list rules', () => {
	it('needs a name and a command, splits tags and leaves out an empty description', () => {
		expect(fieldsOf({ name: ' ', command: 'ls', description: '', tags: '' })).toBeNull();
		expect(fieldsOf({ name: 'n', command: '  ', description: '', tags: '' })).toBeNull();
		expect(fieldsOf({ name: ' disk ', command: ' df -h ', description: ' ', tags: 'ops, ,disk,' })).toEqual({
			name: 'disk',
			command: 'df -h',
			tags: ['ops', 'disk']
		});
		expect(fieldsOf({ name: 'n', command: 'c', description: 'why', tags: '' })?.description).toBe('why');
	});

	it('searches name, command and tags in any case', () => {
		const s = { id: '1', name: 'Disk', command: 'df -h', tags: ['Ops'] };
		expect(matches(s, 'DISK')).toBe(true);
		expect(matches(s, 'df')).toBe(true);
		expect(matches(s, 'ops')).toBe(true);
		expect(matches(s, 'free')).toBe(false);
	});

	it('cuts a pasted command of more than 40 characters', () => {
		const long = 'x'.repeat(45);
		expect(pastedPreview(long)).toBe(`${'x'.repeat(40)}…`);
		expect(pastedPreview('x'.repeat(40))).toBe('x'.repeat(40));
	});
});
