// Running a command in a terminal tab for the assistant: listen to the terminal's output, type the
// command and a line break, then a line that prints a one-time end mark with the command's exit
// status, and collect output until that mark is printed. A command that is quiet for a while (a
// `sleep`, a slow download) is still running, so silence never ends the collection; when the mark
// has not come after the time limit the command is taken as still running and the caller stops.
import { sshSend } from '$lib/api/ssh';
import { ptyWrite } from '$lib/api/pty';
import { listen } from '$lib/ipc';
import { cleanText, commandOutput } from './output';

export interface TerminalTarget {
	kind: 'ssh' | 'local';
	/** The SSH connection id, or the local terminal's id. */
	id: string;
}

export interface RunDeps {
	listen(target: TerminalTarget, onChunk: (chunk: string) => void): Promise<() => void>;
	write(target: TerminalTarget, text: string): Promise<unknown>;
	sleep(ms: number): Promise<void>;
	/** Eight hex digits, new for every run. */
	nonce?(): string;
}

export interface RunResult {
	output: string;
	/** False when the end mark did not come within the time limit: the command still runs. */
	finished: boolean;
}

export const CHECK_MS = 500;
/** Checks before the command is taken as still running (15 s). */
export const MAX_CHECKS = 30;

export const terminalDeps: RunDeps = {
	listen: (target, onChunk) =>
		target.kind === 'ssh'
			? listen(`ssh-data-${target.id}`, (event) => onChunk(event.payload))
			: listen(`pty-data-${target.id}`, (event) => onChunk(event.payload)),
	write: (target, text) => (target.kind === 'ssh' ? sshSend(target.id, text) : ptyWrite(target.id, text)),
	sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms))
};

function randomNonce(): string {
	const bytes = crypto.getRandomValues(new Uint8Array(4));
	return [...bytes].map((b) => b.toString(16).padStart(2, '0')).join('');
}

/** The end mark of one run. */
export function endMark(nonce: string): string {
	return `__QUORV_DONE_${nonce}__`;
}

/** The line typed after the command: it prints a blank line, the mark and the exit status. */
export function markLine(mark: string): string {
	return `printf '\\n%s %s\\n' ${mark} "$?"`;
}

/**
 * Where the printed mark starts in the cleaned output, or -1. The printed mark stands at the start
 * of a line and is followed by a space and digits; the echo of the typed mark line has it after
 * `printf '…' `, so the echo never counts.
 */
export function markAt(cleaned: string, mark: string): number {
	const found = new RegExp(`(^|\\n)${mark} \\d+\\n`).exec(cleaned);
	return found ? found.index + found[1].length : -1;
}

/** The output before the printed mark, without the echoes of the mark line. */
function beforeMark(cleaned: string, mark: string, at: number): string[] {
	const upTo = at >= 0 ? cleaned.slice(0, at) : cleaned;
	return [
		upTo
			.split('\n')
			.filter((line) => !line.includes(mark))
			.join('\n')
	];
}

/** Types `command` into the terminal and answers its cleaned output and whether it finished. */
export async function runInTerminal(
	target: TerminalTarget,
	command: string,
	deps: RunDeps = terminalDeps
): Promise<RunResult> {
	const mark = endMark(deps.nonce?.() ?? randomNonce());
	const chunks: string[] = [];
	const stop = await deps.listen(target, (chunk) => chunks.push(chunk));
	let at = -1;
	try {
		await deps.write(target, `${command}\n${markLine(mark)}\n`);
		for (let check = 0; check < MAX_CHECKS && at < 0; check += 1) {
			await deps.sleep(CHECK_MS);
			at = markAt(cleanText(chunks.join('')), mark);
		}
	} finally {
		stop();
	}
	const cleaned = cleanText(chunks.join(''));
	return { output: commandOutput(beforeMark(cleaned, mark, at), command), finished: at >= 0 };
}
