// Following a DevOps run's output events (OpenTofu and Ansible runs alike): `LineJoiner` turns the
// chunks of each stream into lines, and `RunStream` hears the events of every run from before the
// run command answers, keeps them, and hands on those of the run once its id is known;
// `RunFollower` starts a page's runs one at a time over them.
import type { RunOutput } from '$lib/api/generated/contract';
import { errorText, type UnlistenFn } from '$lib/ipc';

export interface OutputLine {
	stream: string;
	line: string;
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

/**
 * Hears every run's events from its start (`listen` is the page client's prefix listener) and
 * keeps them by run id until `accept` names the run; from then on it hands that run's events to
 * `deliver` in order, and drops the others.
 */
export class RunStream<P> {
	private readonly pending = new Map<string, P[]>();
	private runId: string | null = null;
	private readonly stop: UnlistenFn;

	constructor(
		listen: (handler: (runId: string, payload: P) => void) => UnlistenFn,
		private readonly deliver: (payload: P) => void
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

/**
 * Adds one output event of a run: its lines (a chunk joined by `joiner`, or one line) go to
 * `addLine`; on the last event what is left of the chunks and the event's own line go there too,
 * and `end` gets the exit code. True when it was the last event.
 */
export function feedRunOutput(
	joiner: LineJoiner,
	payload: RunOutput,
	addLine: (stream: string, line: string) => void,
	end: (exitCode: number) => void
): boolean {
	if ('data' in payload) {
		for (const line of joiner.push(payload.stream, payload.data)) addLine(payload.stream, line);
		return false;
	}
	if (!payload.done) {
		addLine(payload.stream, payload.line);
		return false;
	}
	for (const rest of joiner.flush()) addLine(rest.stream, rest.line);
	if (payload.line !== '') addLine(payload.stream, payload.line);
	end(payload.exitCode ?? -1);
	return true;
}

/**
 * The run a page's store follows, one at a time: `start` stops following the previous one, hears
 * the runs' output before it asks for the new run (so lines sent before the answer are kept), hands
 * the run's events to `feed` until it tells the last one (then `ended`), and answers true once the
 * run has its id (given to `accepted` first) or false when it could not start (`failed` gets the
 * sentence).
 */
export class RunFollower<P> {
	private stream: RunStream<P> | null = null;

	constructor(private readonly listenOutput: (handler: (runId: string, payload: P) => void) => UnlistenFn) {}

	async start(run: {
		startIt: () => Promise<string>;
		feed: (payload: P) => boolean;
		ended: () => void;
		accepted: (runId: string) => void;
		failed: (message: string) => void;
	}): Promise<boolean> {
		this.stream?.close();
		const stream = new RunStream(this.listenOutput, (payload) => {
			if (run.feed(payload)) {
				stream.close();
				if (this.stream === stream) this.stream = null;
				run.ended();
			}
		});
		this.stream = stream;
		try {
			const runId = await run.startIt();
			run.accepted(runId);
			stream.accept(runId);
			return true;
		} catch (e) {
			stream.close();
			run.failed(errorText(e));
			return false;
		}
	}
}
