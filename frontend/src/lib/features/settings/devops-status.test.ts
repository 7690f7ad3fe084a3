import { describe, expect, it } from 'vitest';
import { statusLine, type ProgramCheck } from './devops-rules';

describe('a DevOps tool status line', () => {
	it.each([
		{ what: 'busy', program: 'tofu', busy: true, check: undefined, line: { key: 'devops.busy' } },
		{ what: 'no program', program: undefined, busy: false, check: undefined, line: { key: 'devops.built_in' } },
		{ what: 'not checked yet', program: 'tofu', busy: false, check: undefined, line: null },
		{
			what: 'installed with a version',
			program: 'tofu',
			busy: false,
			check: { installed: true, version: '1.8.0' },
			line: { key: 'devops.installed_version', values: { version: '1.8.0' } }
		},
		{
			what: 'installed without one',
			program: 'ansible',
			busy: false,
			check: { installed: true, version: null },
			line: { key: 'devops.installed' }
		},
		{
			what: 'not installed',
			program: 'ansible',
			busy: false,
			check: { installed: false, version: null },
			line: { key: 'devops.not_installed' }
		},
		{ what: 'a failed check', program: 'ansible', busy: false, check: 'failed', line: { key: 'devops.not_installed' } }
	] as { what: string; program?: string; busy: boolean; check: ProgramCheck; line: unknown }[])(
		'$what',
		({ program, busy, check, line }) => {
			expect(statusLine(program, busy, check)).toEqual(line);
		}
	);
});
