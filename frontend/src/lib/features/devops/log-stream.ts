// What the log viewer runs: a stream it starts under a fresh id when shown and stops when hidden.
import type { Channel } from '$lib/ipc';

export interface LogStream {
	/** The stream starts again whenever this changes ("Read again" gives a new one). */
	key: string;
	start(streamId: string, channel: Channel<string>): Promise<unknown>;
	stop(streamId: string): Promise<unknown>;
}
