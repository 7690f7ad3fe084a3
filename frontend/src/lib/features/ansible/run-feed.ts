// An Ansible run as the page follows it: the output events of "ansible-output-<id>" (one line, or
// a chunk of a remote run) turned into lines, the stdout lines read into the summary, and the last
// event's exit code.
import type { RunOutput } from '$lib/api/ansible';
import { feedRunOutput, LineJoiner, type OutputLine } from '$lib/features/devops/run-stream';
import { addAnsibleLine, emptyAnsibleSummary, type AnsibleSummary } from './output-parser';

export interface AnsibleRunView {
	running: boolean;
	lines: OutputLine[];
	runId: string | null;
	command: string | null;
	exitCode: number | null;
	summary: AnsibleSummary;
}

export function idleAnsibleRun(): AnsibleRunView {
	return { running: false, lines: [], runId: null, command: null, exitCode: null, summary: emptyAnsibleSummary() };
}

function addLine(run: AnsibleRunView, stream: string, line: string): void {
	run.lines.push({ stream, line });
	if (stream === 'stdout') addAnsibleLine(run.summary, line);
}

/** Starts following a run of `command` in `run` (in place): output and summary cleared. */
export function beginAnsibleRun(run: AnsibleRunView, command: string): void {
	run.running = true;
	run.lines = [];
	run.runId = null;
	run.command = command;
	run.exitCode = null;
	run.summary = emptyAnsibleSummary();
}

/** Adds one output event to the run (in place); true when it was the last one. */
export function feedAnsibleRun(run: AnsibleRunView, joiner: LineJoiner, payload: RunOutput): boolean {
	return feedRunOutput(
		joiner,
		payload,
		(stream, line) => addLine(run, stream, line),
		(exitCode) => {
			run.exitCode = exitCode;
			run.running = false;
		}
	);
}
