import { describe, expect, it } from 'vitest';
import { localProgram } from './local-terminal';

describe('the program of a local tab', () => {
	it.each([
		['a plain tab gets the default shell', undefined, '/bin/zsh', { shell: '/bin/zsh', args: null }],
		['the settings default when nothing is stored', undefined, undefined, { shell: null, args: null }],
		['a blank default leaves the choice to the login shell', undefined, '  ', { shell: null, args: null }],
		['the four choices go as they are', undefined, 'powershell', { shell: 'powershell', args: null }],
		[
			'a tab with its own command keeps it',
			{ program: 'wsl.exe', args: ['-d', 'Debian'] },
			'/bin/bash',
			{ shell: 'wsl.exe', args: ['-d', 'Debian'] }
		]
	])('%s', (_name, command, defaultShell, expected) => {
		expect(localProgram(command, defaultShell)).toEqual(expected);
	});
});
