// The desktop shell's updater ("plugin:updater|check" and "|download_and_install"); the
// download reports its progress on a stream channel.
import { createChannel, invoke } from '$lib/ipc';

/** What the shell's check answers when a newer version exists. */
export interface ShellUpdate {
	version: string;
	body?: string | null;
	rid?: number;
}

export type DownloadEvent =
	| { event: 'Started'; data?: { contentLength?: number | null } }
	| { event: 'Progress'; data?: { chunkLength?: number } }
	| { event: 'Finished'; data?: unknown };

export const checkShellUpdate = () => invoke<ShellUpdate | null>('plugin:updater|check', {});

export function downloadAndInstall(update: ShellUpdate, onEvent: (event: DownloadEvent) => void): Promise<null> {
	const channel = createChannel<DownloadEvent>(onEvent);
	const args: Record<string, unknown> = { onEvent: channel };
	if (update.rid !== undefined) args.rid = update.rid;
	return invoke<null>('plugin:updater|download_and_install', args);
}
