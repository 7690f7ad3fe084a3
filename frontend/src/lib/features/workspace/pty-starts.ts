// The local programs still starting, by tab. Commands run side by side on the back end, so a close
// sent while its start is still running could overtake it and leave the new program without a tab:
// a close waits for its start's answer.
import { ptyClose } from '$lib/api/pty';

const starting = new Map<string, Promise<unknown>>();

/** Remembers a tab's start until it answers. */
export function trackStart(id: string, started: Promise<unknown>): void {
	starting.set(id, started);
	const done = () => {
		if (starting.get(id) === started) starting.delete(id);
	};
	started.then(done, done);
}

/** Ends a started tab's program once its start has answered; nothing to end if the start failed. */
export async function closeLocalTerminal(id: string): Promise<void> {
	const pending = starting.get(id);
	if (pending) {
		try {
			await pending;
		} catch {
			return;
		}
	}
	await ptyClose(id);
}
