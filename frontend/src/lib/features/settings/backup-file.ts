// Choosing a backup file: the native open or save dialog where the window has one. A browser has
// no file dialog of this computer: then `missing` is set and the page shows a path field instead.
import * as commands from '$lib/api/generated/commands';
import { CommandError } from '$lib/ipc';
import { BACKUP_EXTENSION, DEFAULT_BACKUP_NAME } from './backup-rules';

export interface FileChoice {
	/** The chosen path; null when the dialog was cancelled or is missing. */
	path: string | null;
	/** True when this window has no file dialog. */
	missing: boolean;
}

function filters(filterName: string) {
	return [{ name: filterName, extensions: [BACKUP_EXTENSION] }];
}

async function choose(run: () => Promise<string | string[] | null>): Promise<FileChoice> {
	try {
		const chosen = await run();
		return { path: typeof chosen === 'string' ? chosen : null, missing: false };
	} catch (e) {
		if (e instanceof CommandError && e.unavailable) return { path: null, missing: true };
		throw e;
	}
}

export const chooseBackupToOpen = (title: string, filterName: string) =>
	choose(() => commands.dialogOpen({ options: { title, multiple: false, filters: filters(filterName) } }));

export const chooseBackupToSave = (title: string, filterName: string) =>
	choose(() =>
		commands.dialogSave({ options: { title, defaultPath: DEFAULT_BACKUP_NAME, filters: filters(filterName) } })
	);
