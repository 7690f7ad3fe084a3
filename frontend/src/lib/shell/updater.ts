// The desktop shell's updater ("plugin:updater|check" and "|download_and_install"); the
// download reports its progress on a stream channel.
import * as commands from '$lib/api/generated/commands';
import { createChannel, type ReplyOf } from '$lib/ipc';

/** What the shell's check answers when a newer version exists. */
export type ShellUpdate = NonNullable<ReplyOf<'plugin:updater|check'>>;

export type DownloadEvent =
	| { event: 'Started'; data?: { contentLength?: number | null } }
	| { event: 'Progress'; data?: { chunkLength?: number } }
	| { event: 'Finished'; data?: unknown };

export const checkShellUpdate = () => commands.updaterCheck();

export function downloadAndInstall(update: ShellUpdate, onEvent: (event: DownloadEvent) => void): Promise<null> {
	const channel = createChannel<DownloadEvent>(onEvent);
	return commands.updaterDownloadAndInstall(
		update.rid !== undefined ? { onEvent: channel, rid: update.rid } : { onEvent: channel }
	);
}
