// Whether the first-run setup was finished, as the back end records it in the settings store of
// the data folder: every browser and the desktop window on one data folder see the same answer.
// The page's own stored flag (older installs kept only that) is copied there once it is seen.
import { settingsGet, settingsSet } from '$lib/api/settings';
import { setSetting, settings } from '$lib/stores/settings.svelte';

/** The settings key under which the back end keeps the finished setup. */
export const SETUP_KEY = 'setup_complete';
const DONE = 'true';

export const setupRecord = $state({ checked: false });

let checking: Promise<void> | null = null;

/** Asks the back end once per page (the vault must be open); the wizard waits for the answer. */
export function checkSetupRecord(): Promise<void> {
	return (checking ??= readRecord().finally(() => (setupRecord.checked = true)));
}

async function readRecord(): Promise<void> {
	let stored: string | null = null;
	try {
		stored = await settingsGet(SETUP_KEY);
	} catch {
		// Unreadable: the page's own flag decides.
	}
	if (stored === DONE) {
		if (!settings.setupComplete) setSetting('setupComplete', true);
		return;
	}
	if (settings.setupComplete) await writeRecord();
}

async function writeRecord(): Promise<void> {
	try {
		await settingsSet(SETUP_KEY, DONE);
	} catch (error) {
		console.error('The finished setup could not be recorded:', error);
	}
}

/** The wizard's last step: the page and the back end both keep that setup is done. */
export function finishSetup(): Promise<void> {
	setSetting('setupComplete', true);
	return writeRecord();
}
