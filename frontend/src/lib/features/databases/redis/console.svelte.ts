// A Redis tab's console: the commands run with their replies, and the lines held for recall.
import { errorText } from '$lib/ipc';
import { send } from './redis-command';
import { recall, remember } from './redis-rules';

export interface ConsoleEntry {
	command: string;
	text: string;
	isError: boolean;
}

export class RedisConsole {
	log = $state.raw<ConsoleEntry[]>([]);
	history = $state.raw<string[]>([]);
	line = $state('');
	running = $state(false);
	/** The recalled line's place in the history; its length stands for the fresh line. */
	private at = 0;
	private fresh = '';

	constructor(readonly connId: string) {}

	/** Sends the line as typed; a refused confirmation logs "(not run)" as an error. */
	async run(db: number, notRun: string): Promise<void> {
		const command = this.line.trim();
		if (command === '' || this.running) return;
		this.history = remember(this.history, command);
		this.at = this.history.length;
		this.line = '';
		this.running = true;
		try {
			const sent = await send(this.connId, db, { line: command });
			this.log = [
				...this.log,
				sent.status === 'refused'
					? { command, text: notRun, isError: true }
					: { command, text: sent.text, isError: sent.isError }
			];
		} catch (error) {
			this.log = [...this.log, { command, text: errorText(error), isError: true }];
		} finally {
			this.running = false;
		}
	}

	/** Up and down: older and newer lines, then back to what was being typed. */
	step(direction: 'up' | 'down'): void {
		if (this.at >= this.history.length) this.fresh = this.line;
		const next = recall(this.history, this.at, direction);
		this.at = next.at;
		this.line = next.text ?? this.fresh;
	}

	clear(): void {
		this.log = [];
	}
}
