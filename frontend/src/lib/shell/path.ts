// Local paths through the shell: the temporary and download folders and the joining of path parts.
import { invoke } from '$lib/ipc';

/** The shell's numbers for the download and temporary folders among its well-known folders. */
const DOWNLOAD_DIRECTORY = 7;
const TEMP_DIRECTORY = 12;

/** Where downloads go: the desktop's download folder (XDG user dirs, else ~/Downloads, else ~). */
export const downloadDir = () => invoke('plugin:path|resolve_directory', { directory: DOWNLOAD_DIRECTORY });

export const tempDir = () => invoke('plugin:path|resolve_directory', { directory: TEMP_DIRECTORY });

export const join = (...paths: string[]) => invoke('plugin:path|join', { paths });
