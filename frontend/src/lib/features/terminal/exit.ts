// The end of a terminal's session: the exit event's payload and the line written for it.
//
// The SSH back end sends the exit status as a number, then null when the channel closes; a server
// that closes before it reports a status gives only null. Other back ends send a record {code}.
// The line is written once, for the first exit event of a connection.

/** The exit status in an exit payload: a number, {code} (missing: 0), or null when none was reported. */
export function exitCode(payload: unknown): number | null {
	if (typeof payload === 'number' && Number.isFinite(payload)) return payload;
	if (payload !== null && typeof payload === 'object') {
		const code = (payload as { code?: unknown }).code;
		return typeof code === 'number' && Number.isFinite(code) ? code : 0;
	}
	return null;
}

/** The grey line written into the terminal when its process ended (without a status: no code). */
export function exitLine(code: number | null): string {
	const text = code === null ? '[Process exited]' : `[Process exited with code ${code}]`;
	return `\r\n\x1b[90m${text}\x1b[0m\r\n`;
}

/** Turns the exit events of one connection into at most one exit line. */
export class ExitOnce {
	private ended = false;

	get done(): boolean {
		return this.ended;
	}

	/** The line to write for this exit event, or null when the session's end was already written. */
	take(payload: unknown): string | null {
		if (this.ended) return null;
		this.ended = true;
		return exitLine(exitCode(payload));
	}
}
