// Running a command in a terminal tab for the assistant: listen to the terminal's output, type the
// command and a line break, and collect output until it has come and then stopped for two checks.
import { sshSend } from '$lib/api/ssh';
import { ptyWrite } from '$lib/api/pty';
import { listen } from '$lib/ipc';
import { commandOutput } from './output';

export interface TerminalTarget {
	kind: 'ssh' | 'local';
	/** The SSH connection id, or the local terminal's id. */
	id: string;
}

export interface RunDeps {
	listen(target: TerminalTarget, onChunk: (chunk: string) => void): Promise<() => void>;
	write(target: TerminalTarget, text: string): Promise<unknown>;
	sleep(ms: number): Promise<void>;
}

export const CHECK_MS = 500;
export const MAX_CHECKS = 30;
/** Checks without a new chunk, after output came, that end the collection. */
export const QUIET_CHECKS = 2;

export const terminalDeps: RunDeps = {
	listen: (target, onChunk) =>
		target.kind === 'ssh'
			? listen(`ssh-data-${target.id}`, (event) => onChunk(event.payload))
			: listen(`pty-data-${target.id}`, (event) => onChunk(event.payload)),
	write: (target, text) => (target.kind === 'ssh' ? sshSend(target.id, text) : ptyWrite(target.id, text)),
	sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms))
};

/** Types `command` into the terminal and answers its cleaned output. */
export async function runInTerminal(
	target: TerminalTarget,
	command: string,
	deps: RunDeps = terminalDeps
): Promise<string> {
	const chunks: string[] = [];
	const stop = await deps.listen(target, (chunk) => chunks.push(chunk));
	try {
		await deps.write(target, `${command}\n`);
		let seen = 0;
		let quiet = 0;
		for (let check = 0; check < MAX_CHECKS; check += 1) {
			await deps.sleep(CHECK_MS);
			if (chunks.length > 0 && chunks.length === seen) {
				quiet += 1;
				if (quiet >= QUIET_CHECKS) break;
			} else quiet = 0;
			seen = chunks.length;
		}
	} finally {
		stop();
	}
	return commandOutput(chunks, command);
}
