import { describe, expect, it } from 'vitest';
import { emptySummary, mergeMessage, parseMessage, programOfPath, verdict, type RunSummary } from './run-summary';

const res = (addr: string) => ({ addr, resource_type: 'docker_container', resource_key: null });

function summarise(lines: unknown[]): RunSummary {
	const summary = emptySummary();
	for (const l of lines) {
		const message = parseMessage(typeof l === 'string' ? l : JSON.stringify(l));
		if (message) mergeMessage(summary, message);
	}
	return summary;
}

describe('machine-readable lines', () => {
	it('tells messages from text', () => {
		const cases: [string, string | null][] = [
			['plain text', null],
			['{broken', null],
			['{"a": 1} trailing', null],
			['{ "no": "type" }', null],
			['[1, 2]', null],
			['  {"type":"log","@message":"hi"}  ', 'log'],
			['{"type":"something_new","@message":"x"}', 'log'],
			['{"type":"planned_change","change":{}}', 'log'],
			['{"type":"change_summary","changes":{"add":1}}', 'change_summary']
		];
		for (const [text, type] of cases) expect(parseMessage(text)?.type ?? null, text).toBe(type);
	});

	it('reads diagnostics with their defaults and location', () => {
		const summary = summarise([
			{
				type: 'diagnostic',
				'@level': 'error',
				'@message': 'Error: bad',
				diagnostic: { range: { filename: 'main.tf', start: { line: 4 } } }
			},
			{
				type: 'diagnostic',
				'@level': 'warning',
				diagnostic: { summary: 'old', detail: 'd', range: { filename: 'x.tf' } }
			}
		]);
		expect(summary.diagnostics).toEqual([
			{ severity: 'error', summary: 'Error: bad', detail: '', location: 'main.tf:4' },
			{ severity: 'warning', summary: 'old', detail: 'd', location: 'x.tf' }
		]);
	});

	it('merges a plan: changes, drift, counts (a count that is not a number is 0)', () => {
		const summary = summarise([
			{ type: 'version', terraform: '1.5.7', ui: '1.2' },
			{ type: 'planned_change', change: { resource: res('a.b'), action: 'create', reason: 'new' } },
			{ type: 'planned_change', change: { resource: res('a.c'), action: 'frobnicate' } },
			{ type: 'resource_drift', change: { resource: res('a.d'), action: 'update' } },
			{ type: 'change_summary', changes: { add: 1, change: '2', remove: 0, import: 3 } },
			{ type: 'refresh_complete', hook: { resource: res('a.d'), action: 'read' } }
		]);
		expect(summary.tofuVersion).toBe('1.5.7');
		// A Terraform found in OpenTofu's place is named as what it is.
		expect(summary.tofuProgram).toBe('Terraform');
		expect(summary.planned).toEqual([
			{ resource: 'a.b', action: 'create', reason: 'new' },
			{ resource: 'a.c', action: 'noop', reason: null }
		]);
		expect(summary.drift).toEqual([{ resource: 'a.d', action: 'update', reason: null }]);
		expect(summary.summary).toEqual({ add: 1, change: 0, remove: 0, import: 3, operation: 'plan' });
		expect(summary.refreshed).toBe(1);
	});

	it('follows apply rows by address, a progress of an unstarted one opening it as running', () => {
		const summary = summarise([
			{ type: 'apply_progress', hook: { resource: res('x.one'), action: 'create', elapsed_seconds: 4 } },
			{ type: 'apply_start', hook: { resource: res('x.two'), action: 'delete' } },
			{ type: 'apply_complete', hook: { resource: res('x.two'), action: 'delete', elapsed_seconds: 2, id_value: 42 } },
			{ type: 'apply_start', hook: { resource: res('x.three'), action: 'update' } },
			{ type: 'apply_errored', hook: { resource: res('x.three'), action: 'update', elapsed_seconds: 1 } },
			{
				type: 'outputs',
				outputs: { ip: { sensitive: false, type: 'string', value: '10.0.0.1' }, key: { sensitive: true } }
			}
		]);
		expect(summary.apply).toEqual([
			{ resource: 'x.one', action: 'create', state: 'running', elapsed: 4, id: null },
			{ resource: 'x.two', action: 'delete', state: 'done', elapsed: 2, id: '42' },
			{ resource: 'x.three', action: 'update', state: 'errored', elapsed: 1, id: null }
		]);
		expect(summary.outputs.ip.value).toBe('10.0.0.1');
		expect(summary.outputs.key.sensitive).toBe(true);
	});

	it('gives the verdict of a finished run', () => {
		const cases: [string, number, string, string][] = [
			['plan', 0, 'tofu.plan_no_changes', 'ok'],
			['plan', 2, 'tofu.run_changes_pending', 'changes'],
			['plan', 1, 'tofu.run_failed', 'error'],
			['apply', 0, 'tofu.run_succeeded', 'ok'],
			['init', 143, 'tofu.run_failed', 'error']
		];
		for (const [command, code, key, look] of cases) expect(verdict(command, code)).toEqual({ key, look, code });
	});

	it('names the program a binary path runs', () => {
		expect(programOfPath('/usr/local/bin/terraform')).toBe('Terraform');
		expect(programOfPath('/opt/terraform-1.5/terraform_1.5.7')).toBe('Terraform');
		expect(programOfPath('/usr/bin/tofu')).toBe('OpenTofu');
		expect(programOfPath('/home/u/.local/share/com.quorv.app/tofu/1.9.0/tofu')).toBe('OpenTofu');
		expect(summarise([{ type: 'version', tofu: '1.8.0', ui: '1.2' }]).tofuProgram).toBe('OpenTofu');
	});
});
