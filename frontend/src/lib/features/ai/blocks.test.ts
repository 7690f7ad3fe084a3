import { describe, expect, it } from 'vitest';
import { codeBlocks, firstRunnable, holdsControl, pieces } from './blocks';

const fence = '```';

describe('the command a round runs', () => {
	it.each([
		[
			'two bash blocks: only the first',
			`a\n${fence}bash\nuptime\n${fence}\nb\n${fence}bash\nrm -rf /tmp/x\n${fence}`,
			'uptime'
		],
		['an untagged block', `${fence}\n  df -h  \n${fence}`, 'df -h'],
		[
			'a python block is skipped for the next shell block',
			`${fence}python\nprint(1)\n${fence}\n${fence}sh\nls\n${fence}`,
			'ls'
		],
		['every shell tag, any case', `${fence}Console\nwho\n${fence}`, 'who'],
		['zsh', `${fence}zsh\nid\n${fence}`, 'id'],
		['terminal', `${fence}terminal\nfree -m\n${fence}`, 'free -m'],
		['no block', 'All done: the disk is 40% full.', null],
		['only a json block', `${fence}json\n{"a":1}\n${fence}`, null],
		['an empty block is not a command', `${fence}bash\n\n${fence}`, null],
		['an unclosed fence is not a block', `${fence}bash\nuptime`, null],
		['inline code is not a block', 'Run `uptime` yourself.', null]
	])('%s', (_what, reply, command) => {
		expect(firstRunnable(reply)).toBe(command);
	});

	it('keeps a block of several lines whole', () => {
		expect(codeBlocks(`${fence}bash\ncd /tmp\nls -la\n${fence}`)).toEqual([
			{ language: 'bash', code: 'cd /tmp\nls -la' }
		]);
	});
});

describe('a message as drawn', () => {
	it('splits prose, code spans, breaks and blocks, keeping markup as text', () => {
		const text = `Try <b>this</b> & \`ls -l\`:\nthen\n${fence}bash\necho <x>\n${fence}\nDone`;
		expect(pieces(text)).toEqual([
			{
				kind: 'prose',
				inline: [
					{ kind: 'text', text: 'Try <b>this</b> & ' },
					{ kind: 'code', text: 'ls -l' },
					{ kind: 'text', text: ':' },
					{ kind: 'break' },
					{ kind: 'text', text: 'then' }
				]
			},
			{ kind: 'block', block: { language: 'bash', code: 'echo <x>' } },
			{ kind: 'prose', inline: [{ kind: 'text', text: 'Done' }] }
		]);
	});
});

describe('commands that would type something else', () => {
	it.each([
		['plain', 'ls -la', false],
		['several lines', 'cd /tmp\nls', false],
		['a tab', 'ls\t-la', true],
		['a carriage return', 'echo a\rrm x', true],
		['escape', 'echo \u001b[A', true],
		['ctrl-u', 'x\u0015rm -rf ~', true],
		['delete', 'ls\u007f', true],
		['a C1 control', 'ls\u009b', true]
	])('%s', (_what, command, refused) => {
		expect(holdsControl(command)).toBe(refused);
	});
});
