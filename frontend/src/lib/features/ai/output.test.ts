import { describe, expect, it } from 'vitest';
import { cleanText, commandOutput } from './output';

describe("a run's output", () => {
	it.each([
		[
			'the echoed command and the prompt go',
			['local$ echo ai-$((6*7))\r\n', 'ai-42\r\n', 'local$ '],
			'echo ai-$((6*7))',
			'ai-42'
		],
		[
			'colours, titles and bracketed paste are removed',
			[
				'\u001b[?2004l\r\u001b]0;user@host: ~\u0007',
				'\u001b[01;32mgreen\u001b[0m text\r\n',
				'\u001b[?2004huser@host:~$  '
			],
			'ls',
			'green text'
		],
		['nothing but a prompt', ['$ ls\r\n', '$ '], 'ls', '$ ls\n$'],
		['no output at all', [], 'true', '(no output)'],
		[
			'the command far down is kept',
			['1\n2\n3\n4\n5\n6 uptime\n', 'up 3 days\n'],
			'uptime',
			'1\n2\n3\n4\n5\n6 uptime\nup 3 days'
		],
		['a root prompt and blank lines at the end', ['# id\n', 'uid=0(root)\n\n\nroot@h:~# \n'], 'id', 'uid=0(root)'],
		['a dollar inside the output stays', ['$ echo cost\n', 'cost 5$ each\nok\n$ '], 'echo cost', 'cost 5$ each\nok']
	])('%s', (_what, chunks, command, expected) => {
		expect(commandOutput(chunks, command)).toBe(expected);
	});

	it('keeps text and line breaks between sequences', () => {
		expect(cleanText('a\u001b[2Kb\r\nc\u001b(Bd')).toBe('ab\ncd');
	});
});
