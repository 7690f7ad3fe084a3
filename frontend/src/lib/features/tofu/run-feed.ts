// A run as the page follows it: the output events of "tofu-output-<id>" (one line, or a chunk
// of a remote run) turned into lines, the machine-readable ones merged into the summary, and the
// last event's exit code. `RunStream` hears the events from before `tofu_run_command` answers,
// keeps them, and hands on those of the run once its id is known.
import type { RunOutput } from '$lib/api/tofu';
import type { UnlistenFn } from '$lib/ipc';
import { emptySummary, mergeMessage, parseMessage, type RunSummary } from './run-summary';

export interface OutputLine {
	stream: string;
	line: string;
}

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

/** Joins the chunks of each stream and splits them at CR LF or LF; the part after the last is kept. */
export class LineJoiner {
	private readonly rest = new Map<string, string>();

	push(stream: string, data: string): string[] {
		const parts = ((this.rest.get(stream) ?? '') + data).split(/\r?\n/);
		this.rest.set(stream, parts.pop() ?? '');
		return parts;
	}

	/** What is left of each stream, as a last line of it. */
	flush(): OutputLine[] {
		const out: OutputLine[] = [];
		for (const [stream, line] of this.rest) if (line !== '') out.push({ stream, line });
		this.rest.clear();
		return out;
	}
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
	if ('data' in payload) {
		for (const line of joiner.push(payload.stream, payload.data)) addLine(run, payload.stream, line);
		return false;
	}
	if (!payload.done) {
		addLine(run, payload.stream, payload.line);
		return false;
	}
	for (const rest of joiner.flush()) addLine(run, rest.stream, rest.line);
	if (payload.line !== '') addLine(run, payload.stream, payload.line);
	endRun(run, payload.exitCode ?? -1);
	return true;
}

/** Ends the run with `exitCode`: a plan that exits with 2 leaves a saved plan, apply and destroy use it up. */
export function endRun(run: RunView, exitCode: number): void {
	run.exitCode = exitCode;
	run.running = false;
	if (run.command === 'plan') run.planSaved = exitCode === 2;
	else if (run.command === 'apply' || run.command === 'destroy') run.planSaved = false;
}

/**
 * Hears every run's events from its start (`listen` is the page client's prefix listener) and
 * keeps them by run id until `accept` names the run; from then on it hands that run's events to
 * `deliver` in order, and drops the others.
 */
export class RunStream {
	private readonly pending = new Map<string, RunOutput[]>();
	private runId: string | null = null;
	private readonly stop: UnlistenFn;

	constructor(
		listen: (handler: (runId: string, payload: RunOutput) => void) => UnlistenFn,
		private readonly deliver: (payload: RunOutput) => void
	) {
		this.stop = listen((runId, payload) => {
			if (this.runId === null) {
				const kept = this.pending.get(runId) ?? [];
				kept.push(payload);
				this.pending.set(runId, kept);
			} else if (runId === this.runId) this.deliver(payload);
		});
	}

	/** The run's id is known: hands on what came before, in order. */
	accept(runId: string): void {
		this.runId = runId;
		const kept = this.pending.get(runId) ?? [];
		this.pending.clear();
		for (const payload of kept) this.deliver(payload);
	}

	close(): void {
		this.stop();
		this.pending.clear();
	}
}
