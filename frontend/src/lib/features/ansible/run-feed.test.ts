import { describe, expect, it } from 'vitest';
import { LineJoiner } from '$lib/features/devops/run-stream';
import { beginAnsibleRun, feedAnsibleRun, idleAnsibleRun } from './run-feed';

describe('following an Ansible run', () => {
	it('joins remote chunks, reads stdout only into the summary, and ends on the last record', () => {
		const run = idleAnsibleRun();
		beginAnsibleRun(run, 'playbook');
		const joiner = new LineJoiner();
		const chunks = [
			{ run_id: 'r', stream: 'stdout', data: 'PLAY [all] ***\r\nTASK [ping] ***\nok: [h' },
			{ run_id: 'r', stream: 'stderr', data: 'TASK [not a task] ***\n' },
			{ run_id: 'r', stream: 'stdout', data: '1]\nh1 : ok=1 changed=0 unreachable=0 failed=0' }
		];
		for (const chunk of chunks) expect(feedAnsibleRun(run, joiner, chunk)).toBe(false);
		const last = { runId: 'r', stream: 'system', line: '', done: true, exitCode: 0 };
		expect(feedAnsibleRun(run, joiner, last)).toBe(true);
		expect(run.running).toBe(false);
		expect(run.exitCode).toBe(0);
		expect(run.summary.plays[0].tasks.map((t) => t.name)).toEqual(['ping']);
		expect(run.summary.plays[0].tasks[0].hosts[0].host).toBe('h1');
		expect(run.summary.recap.map((r) => r.host)).toEqual(['h1']);
		expect(run.lines.map((l) => l.stream)).toEqual(['stdout', 'stdout', 'stderr', 'stdout', 'stdout']);
	});
});
