// Local paths through the shell: the temporary and download folders and the joining of path parts.
import { invoke } from '$lib/ipc';
import { replyAs } from '$lib/api/args';

/** The shell's numbers for the download and temporary folders among its well-known folders. */
const DOWNLOAD_DIRECTORY = 7;
const TEMP_DIRECTORY = 12;

/** Where downloads go: the desktop's download folder (XDG user dirs, else ~/Downloads, else ~). */
export const downloadDir = () =>
	replyAs<string>(invoke('plugin:path|resolve_directory' as never, { directory: DOWNLOAD_DIRECTORY } as never));

export const tempDir = () =>
	replyAs<string>(invoke('plugin:path|resolve_directory' as never, { directory: TEMP_DIRECTORY } as never));

export const join = (...paths: string[]) => replyAs<string>(invoke('plugin:path|join' as never, { paths } as never));
