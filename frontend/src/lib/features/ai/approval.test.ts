import { describe, expect, it } from 'vitest';
import { approvalMessage, targetLabel, type TargetTab } from './approval';

const tabs: TargetTab[] = [
	{
		id: 'tab-ssh',
		type: 'ssh',
		title: 'db1',
		connectionId: 'conn-7',
		sshConnectParams: { host: 'db1', username: 'ops' }
	},
	{ id: 'tab-bare', type: 'ssh', title: 'bare', connectionId: 'conn-8', sshConnectParams: { host: 'h2' } },
	{ id: 'tab-local', type: 'local', title: 'Local 2' }
];
const texts = { where: (label: string) => `Runs in ${label}.`, otherTab: 'Not the tab you are looking at.' };

describe('the assistant approval question', () => {
	it.each([
		[{ kind: 'ssh', id: 'conn-7' }, 'ops@db1'],
		[{ kind: 'ssh', id: 'conn-8' }, 'h2'],
		[{ kind: 'local', id: 'tab-local' }, 'Local 2'],
		[{ kind: 'local', id: 'gone' }, 'gone']
	] as const)('names %j as %j', (target, label) => {
		expect(targetLabel(tabs, target)).toBe(label);
	});

	it('says where the command runs, shows it escaped and warns when another tab is active', () => {
		const target = { kind: 'ssh', id: 'conn-7' } as const;
		expect(approvalMessage('ls\u00ad -la\nuptime', tabs, target, 'tab-ssh', texts)).toBe(
			'Runs in ops@db1.\n\nls\\xAD -la\\nuptime'
		);
		expect(approvalMessage('uptime', tabs, target, 'tab-local', texts)).toBe(
			'Runs in ops@db1.\n\nuptime\n\nNot the tab you are looking at.'
		);
		expect(approvalMessage('uptime', tabs, target, null, texts)).toContain('Not the tab you are looking at.');
	});

	it('escapes hidden characters in the tab name too', () => {
		const named: TargetTab[] = [{ id: 't', type: 'local', title: 'prod\u202e' }];
		expect(approvalMessage('id', named, { kind: 'local', id: 't' }, 't', texts)).toBe('Runs in prod\\u{202E}.\n\nid');
	});
});
