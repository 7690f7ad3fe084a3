// Local paths through the shell: the temporary and download folders and the joining of path parts.
import * as commands from '$lib/api/generated/commands';

/** The shell's numbers for the download and temporary folders among its well-known folders. */
const DOWNLOAD_DIRECTORY = 7;
const TEMP_DIRECTORY = 12;

/** Where downloads go: the desktop's download folder (XDG user dirs, else ~/Downloads, else ~). */
export const downloadDir = () => commands.pathResolveDirectory({ directory: DOWNLOAD_DIRECTORY });

export const tempDir = () => commands.pathResolveDirectory({ directory: TEMP_DIRECTORY });

export const join = (...paths: string[]) => commands.pathJoin({ paths });
