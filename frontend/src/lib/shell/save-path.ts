// Where to save a file the user is handed: the native save dialog with the offered name and its
// file types, or without a native window the page's own path field, starting in the downloads
// folder when it is known. Null when the user cancels.
import { nativeCall } from '$lib/shell/native';
import { downloadDir } from '$lib/shell/path';
import { askSavePath } from '$lib/stores/save-path.svelte';
import type { FileFilter } from './dialog';

async function pathField(name: string): Promise<string | null> {
	let folder = '';
	try {
		folder = await downloadDir();
	} catch {
		// The field then starts with the bare name.
	}
	return askSavePath(folder ? `${folder.replace(/\/+$/, '')}/${name}` : name);
}

export async function chooseSavePath(name: string, filters: FileFilter[]): Promise<string | null> {
	const chosen = await nativeCall('plugin:dialog|save', { options: { defaultPath: name, filters } }, () =>
		pathField(name)
	);
	return typeof chosen === 'string' && chosen ? chosen : null;
}
