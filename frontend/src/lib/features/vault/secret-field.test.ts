import { describe, expect, it } from 'vitest';
import { pasteInto, usesMultiline } from './secret-field';

const KEY =
	'-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA\nQyNTUxOQAAACD=\n-----END OPENSSH PRIVATE KEY-----\n';

describe('the field a secret value is edited in', () => {
	it.each([
		['ssh_key', '', true],
		['certificate', '', true],
		['note', 'one line', true],
		['session', '{"id":"x"}', true],
		['password', 's3cret', false],
		['api_token', 'tok-123', false],
		['password', KEY, true], // a key pasted as a password still keeps its lines
		['custom:', 'a\r\nb', true],
		['custom:', 'plain', false]
	])('a %s item holding %j is multi-line: %s', (category, value, multiline) => {
		expect(usesMultiline(category, value)).toBe(multiline);
	});

	it.each([
		['', 0, 0, KEY, KEY],
		['abc', 3, 3, KEY, `abc${KEY}`],
		['abXYc', 2, 4, '\r\n', 'ab\r\nc'], // the selection is replaced, CR LF kept as pasted
		['abc', null, null, 'x\ny', 'abcx\ny'],
		['abc', 9, 12, '\n', 'abc\n']
	])('pasting into %j at %s..%s keeps every byte', (value, start, end, pasted, expected) => {
		expect(pasteInto(value, start, end, pasted)).toBe(expected);
	});
});
