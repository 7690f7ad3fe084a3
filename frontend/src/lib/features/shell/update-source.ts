// Where the page's update flow gets its answers: the shell's in-place updater when it has one,
// else the back end's release check (a download link). Mobile platforms always use the latter.
import { appUpdateCheck } from '$lib/api/app';
import { CommandError } from '$lib/ipc';
import { openUrl } from '$lib/shell/opener';
import { relaunch } from '$lib/shell/process';
import { checkShellUpdate, downloadAndInstall } from '$lib/shell/updater';
import { isMobile } from '$lib/stores/platform';
import { countActiveConnections } from './close-flow';
import { UpdaterState, type FoundUpdate, type UpdaterDeps } from './updater.svelte';

async function releaseCheck(): Promise<FoundUpdate | null> {
	const found = await appUpdateCheck();
	if (!found) return null;
	return { version: found.version, notes: found.notes ?? '', url: found.url };
}

/** The check: the shell's updater until it says it has none, then the release check. */
export function updateCheck(mobile: boolean): () => Promise<FoundUpdate | null> {
	let shellUpdater = !mobile;
	return async () => {
		if (shellUpdater) {
			try {
				const found = await checkShellUpdate();
				if (!found) return null;
				return {
					version: found.version,
					notes: found.body ?? '',
					install: (onEvent) => downloadAndInstall(found, onEvent)
				};
			} catch (error) {
				if (!(error instanceof CommandError && error.unavailable)) throw error;
				shellUpdater = false;
			}
		}
		return releaseCheck();
	};
}

export function pageUpdaterDeps(): UpdaterDeps {
	const mobile = isMobile();
	return { check: updateCheck(mobile), openUrl, relaunch, countConnections: countActiveConnections, mobile };
}

/** The main window's update flow (created at its start-up). */
export const updater = new UpdaterState(pageUpdaterDeps());
