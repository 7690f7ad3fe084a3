import { describe, expect, it } from 'vitest';
import {
	addAnsibleLine,
	emptyAnsibleSummary,
	parseAnsibleOutput,
	ranOnNoHost,
	recapTotals,
	taskStatus
} from './output-parser';

const PLAYBOOK = [
	'',
	'PLAY [Web servers] *************************************************************',
	'',
	'TASK [Gathering Facts] *********************************************************',
	'ok: [web1]',
	'TASK [nginx : Install nginx] ***************************************************',
	'changed: [web1]',
	'RUNNING HANDLER [nginx : restart nginx] ****************************************',
	'changed: [web1 -> db1]',
	'PLAY RECAP *********************************************************************',
	'web1                       : ok=3    changed=2    unreachable=0    failed=0    skipped=1    rescued=0    ignored=0   '
].join('\n');

describe('the Ansible output parser', () => {
	it('tells a run whose plays matched no host from one that ran', () => {
		// ansible-playbook 2.14 exits 0 and prints no recap row when a play's pattern names no host.
		const none = parseAnsibleOutput(
			[
				'[WARNING]: Could not match supplied host pattern, ignoring: web',
				'',
				'PLAY [Web tier] ****************************************************************',
				'skipping: no hosts matched',
				'',
				'PLAY RECAP *********************************************************************',
				''
			].join('\n')
		);
		expect(none.noHostsMatched).toBe(true);
		expect(ranOnNoHost(none)).toBe(true);
		expect(ranOnNoHost(parseAnsibleOutput(PLAYBOOK))).toBe(false);
		// One play without hosts beside one that ran: the run ran.
		const some = parseAnsibleOutput(PLAYBOOK + '\nPLAY [Web tier] ***\nskipping: no hosts matched\n');
		expect(ranOnNoHost(some)).toBe(false);
	});

	it('reads plays, role tasks, handlers, delegated results and the recap', () => {
		const s = parseAnsibleOutput(PLAYBOOK);
		expect(s.structured).toBe(true);
		expect(s.plays).toHaveLength(1);
		expect(s.plays[0].name).toBe('Web servers');
		expect(s.plays[0].tasks.map((x) => [x.role, x.name, x.handler])).toEqual([
			[null, 'Gathering Facts', false],
			['nginx', 'Install nginx', false],
			['nginx', 'restart nginx', true]
		]);
		expect(s.plays[0].tasks[2].hosts).toEqual([{ host: 'web1', status: 'changed', msg: null, item: null }]);
		expect(s.recap).toEqual([
			{ host: 'web1', ok: 3, changed: 2, unreachable: 0, failed: 0, skipped: 1, rescued: 0, ignored: 0 }
		]);
	});

	it.each([
		{
			what: 'a fatal UNREACHABLE! result with a JSON msg',
			line: 'fatal: [db1]: UNREACHABLE! => {"changed": false, "msg": "Failed to connect to the host via ssh: Connection timed out", "unreachable": true}',
			result: {
				host: 'db1',
				status: 'unreachable',
				msg: 'Failed to connect to the host via ssh: Connection timed out',
				item: null
			}
		},
		{
			what: 'a failed result with an item and only a non-empty stderr',
			line: 'failed: [web1] (item=nginx) => {"ansible_loop_var": "item", "changed": true, "item": "nginx", "msg": null, "stderr": "E: Unable to locate package nginx", "rc": 100}',
			result: { host: 'web1', status: 'failed', msg: 'E: Unable to locate package nginx', item: 'nginx' }
		},
		{
			what: 'a fatal FAILED! result with a reason only',
			line: 'fatal: [web1]: FAILED! => {"reason": "could not find file"}',
			result: { host: 'web1', status: 'failed', msg: 'could not find file', item: null }
		},
		{
			what: 'a skipping result with its item after the arrow',
			line: 'skipping: [web1] => (item=b) ',
			result: { host: 'web1', status: 'skipped', msg: null, item: 'b' }
		},
		{
			what: 'a plain text message, trimmed',
			line: 'ok: [web1] =>   hello  ',
			result: { host: 'web1', status: 'ok', msg: 'hello', item: null }
		},
		{
			what: 'a CR at the end of the line',
			line: 'changed: [web1]\r',
			result: { host: 'web1', status: 'changed', msg: null, item: null }
		}
	])('reads $what', ({ line, result }) => {
		const s = parseAnsibleOutput(`PLAY [p] ***\nTASK [t] ***\n${line}`);
		expect(s.plays[0].tasks[0].hosts).toEqual([result]);
	});

	it.each([
		{ before: 'fatal: [web1]: FAILED! => {"msg": "boom"}', status: 'ignored' },
		{ before: 'ok: [web1]', status: 'ok' }
	])('"...ignoring" after $before gives $status', ({ before, status }) => {
		const s = parseAnsibleOutput(`PLAY [p] ***\nTASK [t] ***\n${before}\n...ignoring`);
		expect(s.plays[0].tasks[0].hosts[0].status).toBe(status);
	});

	it('counts 0 skipped, rescued and ignored for a recap row without them', () => {
		const s = parseAnsibleOutput('localhost : ok=1 changed=0 unreachable=0 failed=0');
		expect(s.structured).toBe(true);
		expect(s.recap[0]).toEqual({
			host: 'localhost',
			ok: 1,
			changed: 0,
			unreachable: 0,
			failed: 0,
			skipped: 0,
			rescued: 0,
			ignored: 0
		});
	});

	it('keeps warnings and errors, and a task header without a play makes an unnamed play', () => {
		const s = emptyAnsibleSummary();
		for (const line of [
			'[WARNING]:  provided hosts list is empty ',
			'ERROR! the playbook: x.yml could not be found',
			'TASK [ping] ****'
		])
			addAnsibleLine(s, line);
		expect(s.warnings).toEqual(['provided hosts list is empty']);
		expect(s.errors).toEqual(['the playbook: x.yml could not be found']);
		expect(s.plays).toEqual([{ name: '', tasks: [{ name: 'ping', role: null, handler: false, hosts: [] }] }]);
	});

	it('leaves stderr-only output unstructured', () => {
		const s = parseAnsibleOutput('ERROR! Unexpected Exception\nSome traceback line');
		expect(s.structured).toBe(false);
		expect(s.errors).toEqual(['Unexpected Exception']);
	});

	it.each([
		{ statuses: ['ok', 'skipped', 'changed'], colour: 'changed' },
		{ statuses: ['ok', 'ignored'], colour: 'ignored' },
		{ statuses: ['failed', 'unreachable'], colour: 'unreachable' },
		{ statuses: ['skipped'], colour: 'skipped' },
		{ statuses: [], colour: 'pending' }
	])('a task with $statuses is coloured $colour', ({ statuses, colour }) => {
		const hosts = statuses.map((status) => ({ host: 'h', status, msg: null, item: null }));
		expect(taskStatus({ name: 't', role: null, handler: false, hosts } as never)).toBe(colour);
	});

	it('totals the recap', () => {
		const s = parseAnsibleOutput(
			'a : ok=2 changed=1 unreachable=0 failed=1 skipped=3 rescued=0 ignored=1\nb : ok=1 changed=0 unreachable=1 failed=0'
		);
		expect(recapTotals(s.recap)).toEqual({
			hosts: 2,
			ok: 3,
			changed: 1,
			failed: 1,
			unreachable: 1,
			skipped: 3,
			ignored: 1
		});
	});
});
