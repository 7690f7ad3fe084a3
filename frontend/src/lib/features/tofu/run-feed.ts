// A run as the page follows it: the output events of "tofu-output-<id>" (one line, or a chunk
// of a remote run) turned into lines, the machine-readable ones merged into the summary, and the
// last event's exit code. The joining of chunks and the early events are devops/run-stream's.
import type { RunOutput } from '$lib/api/tofu';
import { feedRunOutput, LineJoiner, type OutputLine } from '$lib/features/devops/run-stream';
import { emptySummary, mergeMessage, parseMessage, type RunSummary } from './run-summary';

export interface RunView {
	running: boolean;
	lines: OutputLine[];
	runId: string | null;
	command: string | null;
	exitCode: number | null;
	planSaved: boolean;
	summary: RunSummary;
}

export function idleRun(): RunView {
	return {
		running: false,
		lines: [],
		runId: null,
		command: null,
		exitCode: null,
		planSaved: false,
		summary: emptySummary()
	};
}

function addLine(run: RunView, stream: string, line: string): void {
	run.lines.push({ stream, line });
	if (stream !== 'stdout') return;
	const message = parseMessage(line);
	if (message) mergeMessage(run.summary, message);
}

/** Starts following a run of `command` in `run` (in place): output and summary cleared. */
export function beginRun(run: RunView, command: string): void {
	run.running = true;
	run.lines = [];
	run.runId = null;
	run.command = command;
	run.exitCode = null;
	run.summary = emptySummary();
}

/** Adds one output event to the run (in place); true when it was the last one. */
export function feedRun(run: RunView, joiner: LineJoiner, payload: RunOutput): boolean {
	return feedRunOutput(
		joiner,
		payload,
		(stream, line) => addLine(run, stream, line),
		(exitCode) => endRun(run, exitCode)
	);
}

/** Ends the run with `exitCode`: a plan that exits with 2 leaves a saved plan, apply and destroy use it up. */
export function endRun(run: RunView, exitCode: number): void {
	run.exitCode = exitCode;
	run.running = false;
	if (run.command === 'plan') run.planSaved = exitCode === 2;
	else if (run.command === 'apply' || run.command === 'destroy') run.planSaved = false;
}

export { LineJoiner, RunStream, type OutputLine } from '$lib/features/devops/run-stream';
