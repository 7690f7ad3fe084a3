// Local paths through the shell: the temporary folder and the joining of path parts.
import { invoke } from '$lib/ipc';
import { replyAs } from '$lib/api/args';

/** The shell's number for the temporary folder among its well-known folders. */
const TEMP_DIRECTORY = 12;

export const tempDir = () =>
	replyAs<string>(invoke('plugin:path|resolve_directory' as never, { directory: TEMP_DIRECTORY } as never));

export const join = (...paths: string[]) => replyAs<string>(invoke('plugin:path|join' as never, { paths } as never));
