// What to do with a target whose name is taken: every upload, download and archive run first asks
// the back end to write nothing over anything ('ask'); a taken name comes back as a rejection that
// names it, the user is asked (once for the whole batch when they tick "Apply to all"), and the
// run is tried again with the answer.
import type { OnExists } from '$lib/api/sftp';
import { CommandError } from '$lib/ipc';

export type TakenAnswer = 'replace' | 'keepBoth' | 'cancel';

export interface TakenReply {
	answer: TakenAnswer;
	/** The same answer for every later taken name of the batch. */
	all: boolean;
}

/** The taken name of a rejection, or null for any other failure. */
export const takenNameOf = (error: unknown): string | null => (error instanceof CommandError ? error.takenName : null);

/** The answers of one batch (one file, or files dropped or picked together). */
export class TakenNames {
	private remembered: TakenAnswer | null = null;

	/** `ask` is given the taken name and, when the host gave them, its exact bytes. */
	constructor(private readonly ask: (name: string, bytes: number[] | null) => Promise<TakenReply>) {}

	/** Runs `attempt` without leave to write over anything; when its target is taken, asks and
	 * runs it again with the answer. Answers null when the user cancelled. */
	async run<T>(attempt: (onExists: OnExists) => Promise<T>): Promise<T | null> {
		try {
			return await attempt('ask');
		} catch (error) {
			const name = takenNameOf(error);
			if (name === null) throw error;
			const bytes = error instanceof CommandError ? error.takenNameBytes : null;
			let answer = this.remembered;
			if (answer === null) {
				const reply = await this.ask(name, bytes);
				answer = reply.answer;
				if (reply.all) this.remembered = answer;
			}
			if (answer === 'cancel') return null;
			return attempt(answer);
		}
	}
}
