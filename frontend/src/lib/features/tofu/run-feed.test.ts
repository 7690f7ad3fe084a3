import { describe, expect, it } from 'vitest';
import type { RunOutput } from '$lib/api/tofu';
import { beginRun, feedRun, idleRun, LineJoiner, RunStream } from './run-feed';

const line = (stream: string, text: string): RunOutput => ({
	runId: 'r',
	stream,
	line: text,
	done: false,
	exitCode: null
});
const chunk = (stream: string, data: string): RunOutput => ({ run_id: 'r', stream, data });
const done = (exitCode: number, text = ''): RunOutput => ({
	runId: 'r',
	stream: 'system',
	line: text,
	done: true,
	exitCode
});

describe('a run fed by its output events', () => {
	it('joins chunks across their edges, splits at CR LF or LF and flushes the rest at the end', () => {
		const run = idleRun();
		const joiner = new LineJoiner();
		beginRun(run, 'validate');
		for (const p of [
			chunk('stdout', 'one\r\ntw'),
			chunk('stderr', 'err '),
			chunk('stdout', 'o\nthr'),
			chunk('stderr', 'line\n')
		])
			feedRun(run, joiner, p);
		expect(feedRun(run, joiner, done(0, 'finished'))).toBe(true);
		expect(run.lines).toEqual([
			{ stream: 'stdout', line: 'one' },
			{ stream: 'stdout', line: 'two' },
			{ stream: 'stderr', line: 'err line' },
			{ stream: 'stdout', line: 'thr' },
			{ stream: 'system', line: 'finished' }
		]);
		expect(run.running).toBe(false);
		expect(run.exitCode).toBe(0);
	});

	it('keeps the saved plan exactly after a plan that exits with 2, until apply or destroy', () => {
		const cases: [string, number, boolean, boolean][] = [
			['plan', 2, false, true],
			['plan', 0, true, false],
			['plan', 1, true, false],
			['apply', 0, true, false],
			['destroy', 1, true, false],
			['validate', 0, true, true]
		];
		for (const [command, code, before, after] of cases) {
			const run = idleRun();
			run.planSaved = before;
			beginRun(run, command);
			feedRun(run, new LineJoiner(), done(code));
			expect(run.planSaved, `${command} ${code}`).toBe(after);
		}
	});

	it('reads machine-readable stdout lines into the summary and leaves brace text raw', () => {
		const run = idleRun();
		const joiner = new LineJoiner();
		beginRun(run, 'plan');
		feedRun(run, joiner, line('stdout', '{not json}'));
		expect(run.summary.structured).toBe(false);
		feedRun(run, joiner, line('stderr', '{"type":"version","tofu":"1.8.0"}'));
		expect(run.summary.structured).toBe(false);
		feedRun(run, joiner, line('stdout', '{"type":"version","tofu":"1.8.0"}'));
		expect(run.summary.tofuVersion).toBe('1.8.0');
		expect(run.lines).toHaveLength(3);
	});
});

describe('the run stream', () => {
	it('keeps the events that come before the run id is known and hands on only that run’s', () => {
		let handler: ((runId: string, payload: RunOutput) => void) | null = null;
		let stopped = false;
		const got: RunOutput[] = [];
		const stream = new RunStream<RunOutput>(
			(h) => {
				handler = h;
				return () => (stopped = true);
			},
			(p) => got.push(p)
		);
		const send = (runId: string, p: RunOutput) => handler?.(runId, p);
		send('a', line('stdout', 'early 1'));
		send('b', line('stdout', 'other run'));
		send('a', line('stdout', 'early 2'));
		expect(got).toEqual([]);
		stream.accept('a');
		send('b', line('stdout', 'other again'));
		send('a', done(0));
		expect(got.map((p) => ('line' in p ? p.line : p.data))).toEqual(['early 1', 'early 2', '']);
		stream.close();
		expect(stopped).toBe(true);
	});
});
