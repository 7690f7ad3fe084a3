// The run summary read from Ansible's default human-readable output (stdout only): plays with
// their tasks and each host's result, the recap rows, warnings and errors. A line is tried against
// the forms below in order; plays, tasks and recap rows make the summary structured.

export type HostStatus = 'ok' | 'changed' | 'failed' | 'unreachable' | 'skipped' | 'ignored';

export interface HostResult {
	host: string;
	status: HostStatus;
	msg: string | null;
	item: string | null;
}

export interface TaskSummary {
	name: string;
	role: string | null;
	handler: boolean;
	hosts: HostResult[];
}

export interface PlaySummary {
	name: string;
	tasks: TaskSummary[];
}

export interface RecapRow {
	host: string;
	ok: number;
	changed: number;
	unreachable: number;
	failed: number;
	skipped: number;
	rescued: number;
	ignored: number;
}

export interface AnsibleSummary {
	structured: boolean;
	plays: PlaySummary[];
	recap: RecapRow[];
	warnings: string[];
	errors: string[];
	/** A play said "skipping: no hosts matched" (its host pattern named no host of the inventory). */
	noHostsMatched: boolean;
}

export function emptyAnsibleSummary(): AnsibleSummary {
	return { structured: false, plays: [], recap: [], warnings: [], errors: [], noHostsMatched: false };
}

/** A run that ended well but ran on no host: every play's pattern matched none, so no recap row. */
export function ranOnNoHost(summary: AnsibleSummary): boolean {
	return summary.noHostsMatched && summary.recap.length === 0;
}

const PLAY = /^PLAY \[(.*)\] \*+\s*$/;
const TASK = /^(TASK|RUNNING HANDLER) \[(.*)\] \*+\s*$/;
const RECAP = /^PLAY RECAP \*+\s*$/;
const RECAP_ROW =
	/^(\S+)\s+:\s*ok=(\d+)\s+changed=(\d+)\s+unreachable=(\d+)\s+failed=(\d+)(?:\s+skipped=(\d+))?(?:\s+rescued=(\d+))?(?:\s+ignored=(\d+))?\s*$/;
const RESULT =
	/^(ok|changed|failed|fatal|skipping|unreachable): \[([^\]\s]+)(?: -> [^\]]*)?\](?:: (FAILED!|UNREACHABLE!))?(?: \(item=(.*?)\))?(?: => (?:\(item=(.*?)\)(?: |$))?(.*))?$/;

function lastPlay(summary: AnsibleSummary): PlaySummary {
	let play = summary.plays.at(-1);
	if (!play) {
		play = { name: '', tasks: [] };
		summary.plays.push(play);
	}
	return play;
}

/** The message of a host result: a JSON object's `msg`, else its non-empty `stderr`, else `reason`. */
function messageOf(text: string | undefined): string | null {
	if (text === undefined) return null;
	if (text.startsWith('{')) {
		try {
			const value: unknown = JSON.parse(text);
			if (value && typeof value === 'object') {
				const record = value as Record<string, unknown>;
				const str = (key: string) => (typeof record[key] === 'string' ? (record[key] as string) : null);
				return str('msg') ?? (str('stderr') || null) ?? str('reason');
			}
		} catch {
			// Not JSON after all: the text as it is.
		}
	}
	const trimmed = text.trim();
	return trimmed === '' ? null : trimmed;
}

function statusOf(word: string, flag: string | undefined): HostStatus {
	if (word === 'fatal') return flag === 'UNREACHABLE!' ? 'unreachable' : 'failed';
	if (word === 'skipping') return 'skipped';
	return word as HostStatus;
}

/** Adds one stdout line to the summary (in place). */
export function addAnsibleLine(summary: AnsibleSummary, raw: string): void {
	const line = raw.endsWith('\r') ? raw.slice(0, -1) : raw;
	if (line.trim() === '') return;
	let m: RegExpExecArray | null;
	if (!line.startsWith('PLAY RECAP') && (m = PLAY.exec(line))) {
		summary.plays.push({ name: m[1], tasks: [] });
		summary.structured = true;
		return;
	}
	if ((m = TASK.exec(line))) {
		const full = m[2];
		const cut = full.indexOf(' : ');
		lastPlay(summary).tasks.push({
			name: cut >= 0 ? full.slice(cut + 3) : full,
			role: cut >= 0 ? full.slice(0, cut) : null,
			handler: m[1] === 'RUNNING HANDLER',
			hosts: []
		});
		summary.structured = true;
		return;
	}
	if (RECAP.test(line)) return;
	if ((m = RECAP_ROW.exec(line))) {
		const n = (i: number) => (m![i] === undefined ? 0 : Number(m![i]));
		summary.recap.push({
			host: m[1],
			ok: n(2),
			changed: n(3),
			unreachable: n(4),
			failed: n(5),
			skipped: n(6),
			rescued: n(7),
			ignored: n(8)
		});
		summary.structured = true;
		return;
	}
	if (line.trim() === 'skipping: no hosts matched') {
		summary.noHostsMatched = true;
		return;
	}
	if (line.startsWith('...ignoring')) {
		const result = summary.plays.at(-1)?.tasks.at(-1)?.hosts.at(-1);
		if (result?.status === 'failed') result.status = 'ignored';
		return;
	}
	if (line.startsWith('[WARNING]:')) {
		summary.warnings.push(line.slice('[WARNING]:'.length).trim());
		return;
	}
	if (line.startsWith('ERROR!')) {
		summary.errors.push(line.slice('ERROR!'.length).trim());
		return;
	}
	if ((m = RESULT.exec(line))) {
		const play = summary.plays.at(-1);
		const task = play?.tasks.at(-1);
		if (!task) return;
		task.hosts.push({
			host: m[2],
			status: statusOf(m[1], m[3]),
			msg: messageOf(m[6]),
			item: m[4] ?? m[5] ?? null
		});
	}
}

/** The summary of a whole output text. */
export function parseAnsibleOutput(text: string): AnsibleSummary {
	const summary = emptyAnsibleSummary();
	for (const line of text.split('\n')) addAnsibleLine(summary, line);
	return summary;
}

const ORDER: readonly HostStatus[] = ['unreachable', 'failed', 'changed', 'ignored', 'ok', 'skipped'];

/** A task's colour: the first status among its host results in the order above; pending without any. */
export function taskStatus(task: TaskSummary): HostStatus | 'pending' {
	for (const status of ORDER) if (task.hosts.some((h) => h.status === status)) return status;
	return 'pending';
}

/** The recap's totals over all hosts. */
export function recapTotals(rows: readonly RecapRow[]) {
	const sum = (key: keyof Omit<RecapRow, 'host'>) => rows.reduce((n, row) => n + row[key], 0);
	return {
		hosts: rows.length,
		ok: sum('ok'),
		changed: sum('changed'),
		failed: sum('failed'),
		unreachable: sum('unreachable'),
		skipped: sum('skipped'),
		ignored: sum('ignored')
	};
}
