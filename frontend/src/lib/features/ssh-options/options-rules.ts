// The SSH options editor's rules: which typed lines are stored, the presets, and how the report's
// lines, counts and approvals read. A weakening is approved by its text: the keyword, one space and
// the value; a command by its exact text.
import type { SshOptionsInput } from '$lib/api/generated/contract';
import type { OptionsReport, ReportLine, ReportWeakening } from '$lib/api/sshconfig';

export interface Preset {
	label: string;
	lines: string[];
}

export const PRESETS: Preset[] = [
	{
		label: 'Old server (legacy algorithms)',
		lines: [
			'KexAlgorithms +diffie-hellman-group14-sha1,diffie-hellman-group1-sha1',
			'HostKeyAlgorithms +ssh-rsa',
			'Ciphers +aes128-cbc,aes256-cbc,3des-cbc',
			'MACs +hmac-sha1'
		]
	},
	{ label: 'Keep alive every 30 s', lines: ['ServerAliveInterval 30', 'ServerAliveCountMax 3'] },
	{ label: 'Compression', lines: ['Compression yes'] },
	{ label: 'Retry slow connects', lines: ['ConnectTimeout 10', 'ConnectionAttempts 3'] }
];

/** The pseudo file of the lines written in the session itself. */
export const COMMAND_LINE = 'command line';

/** The lines stored from the text area: trimmed, without empty lines and comments. */
export function storedLines(text: string): string[] {
	return text
		.split(/\r?\n/)
		.map((l) => l.trim())
		.filter((l) => l !== '' && !l.startsWith('#'));
}

/** The text area after a preset: its lines not yet present appended after the text. */
export function applyPreset(text: string, preset: Preset): string {
	const present = new Set(text.split(/\r?\n/).map((l) => l.trim().toLowerCase()));
	const added = preset.lines.filter((l) => !present.has(l.trim().toLowerCase()));
	if (added.length === 0) return text;
	const base = text.trimEnd();
	return (base === '' ? '' : `${base}\n`) + added.join('\n');
}

export const weakeningText = (w: Pick<ReportWeakening, 'keyword' | 'value'>) => `${w.keyword} ${w.value}`;

/** The list with `value` added (once) or taken out. */
export function toggled(list: readonly string[], value: string, on: boolean): string[] {
	const rest = list.filter((v) => v !== value);
	return on ? [...rest, value] : rest;
}

/** The record's own approvals (the current user's ticks). */
export function myApprovals(o: SshOptionsInput | null): { commands: string[]; weakenings: string[] } {
	return { commands: o?.my_approved_commands ?? [], weakenings: o?.my_accepted_weakenings ?? [] };
}

/**
 * Whether a weakening is ticked: by the record's own list when it has one (the report may be older
 * than the last tick), else by the report's verdict.
 */
export const weakeningTicked = (w: ReportWeakening, o: SshOptionsInput | null) =>
	o?.my_accepted_weakenings ? o.my_accepted_weakenings.includes(weakeningText(w)) : w.accepted;

export const commandTicked = (c: string, o: SshOptionsInput | null) => myApprovals(o).commands.includes(c);

/** The weakenings accepted or ticked now, as texts, without duplicates. */
export function weakeningsInUse(report: OptionsReport | null, o: SshOptionsInput | null): string[] {
	const texts = [
		...(report?.weakenings ?? []).filter((w) => weakeningTicked(w, o)).map(weakeningText),
		...myApprovals(o).weakenings
	];
	return [...new Set(texts)];
}

/** Whether the report should be asked for: the record is imported or has lines. */
export const wantsReport = (o: SshOptionsInput | null) => !!o && (!!o.imported || (o.lines ?? []).length > 0);

const SESSION_FIELDS = new Set(['hostname', 'port', 'user', 'proxyjump']);

/** The lines the report shows: all but the session's own fields written by the session itself. */
export const shownLines = (report: OptionsReport) =>
	report.lines.filter((l) => !(l.at.file === COMMAND_LINE && SESSION_FIELDS.has(l.keyword.toLowerCase())));

export interface ReportCounts {
	applied: number;
	pending: number;
	notYet: number;
	errors: number;
}

export function reportCounts(report: OptionsReport, o: SshOptionsInput | null): ReportCounts {
	const lines = shownLines(report);
	return {
		applied: lines.filter((l) => l.status.kind === 'applied').length,
		pending:
			report.weakenings.filter((w) => !weakeningTicked(w, o)).length +
			report.commands.filter((c) => !commandTicked(c, o)).length,
		notYet: lines.filter((l) => l.status.kind === 'applied' && l.support === 'notYet').length,
		errors: report.errors.length
	};
}

export type Tone = 'bad' | 'warning' | 'good' | 'muted';

/** What a line's state says: a catalogue key or a text of the report, and its tone. */
export function lineState(l: ReportLine): { key?: string; text?: string; tone: Tone } {
	if (l.status.kind === 'error') return { text: l.status.detail ?? '', tone: 'bad' };
	if (l.status.kind === 'applied') {
		if (l.support === 'notYet') return { key: 'sshopt.not_yet', tone: 'warning' };
		if (l.support === 'sessionField') return { key: 'sshopt.session_field', tone: 'good' };
		if (l.support === 'structure') return { key: 'sshopt.structure', tone: 'good' };
		if (l.used && l.used.kind !== 'used') return { text: l.used.detail, tone: 'warning' };
		return { key: 'sshopt.in_force', tone: 'good' };
	}
	return { key: `sshopt.status_${l.status.kind}`, tone: 'muted' };
}

/** Where a line stands: "set in Quorv" for the session's own lines, else the file's name and line. */
export function linePlace(l: ReportLine): { setInQuorv: boolean; text: string } {
	if (l.at.file === COMMAND_LINE) return { setInQuorv: true, text: '' };
	const name = l.at.file.split(/[\\/]/).filter(Boolean).pop() ?? l.at.file;
	return { setInQuorv: false, text: l.at.line > 0 ? `${name}:${l.at.line}` : name };
}

/** The report standing in for a failed request: the failure as its only error. */
export const failedReport = (host: string, error: string): OptionsReport => ({
	host,
	lines: [],
	weakenings: [],
	commands: [],
	refused: null,
	errors: [error],
	otherHostLines: 0
});
