// The settings store: one reactive record every screen reads, saved to local storage under
// "quorv-settings"; the close-to-tray flag is pushed to the back end and the vault's copy of
// a few preferences is taken over after every unlock.
import { setCloseToTray } from '$lib/api/app';
import { vaultGetSettings } from '$lib/api/vault';
import { setZoom } from '$lib/shell/window';
import {
	LEGACY_PASSWORDS_KEY,
	STORAGE_KEY,
	VAULT_SETTING_TYPES,
	defaultSettings,
	readStoredSettings,
	storedText,
	zoomStep,
	type Settings
} from './settings-record';
import { isMobile } from './platform';

export const settings = $state<Settings>(defaultSettings());

function storage(): Storage | null {
	try {
		return typeof localStorage === 'undefined' ? null : localStorage;
	} catch {
		return null;
	}
}

/** Reads the stored record into the store (once, at start). */
export function loadSettings(): void {
	const store = storage();
	let text: string | null;
	try {
		store?.removeItem(LEGACY_PASSWORDS_KEY);
		text = store ? store.getItem(STORAGE_KEY) : null;
	} catch {
		return;
	}
	const { settings: loaded, saveNow } = readStoredSettings(text);
	const target = settings as unknown as Record<string, unknown>;
	for (const key of Object.keys(target)) if (!(key in loaded)) delete target[key];
	Object.assign(settings, loaded);
	if (saveNow) saveSettings();
}

export function saveSettings(): void {
	try {
		storage()?.setItem(STORAGE_KEY, storedText($state.snapshot(settings) as Settings));
	} catch {
		// Storage errors leave the settings as they are.
	}
}

export function setSetting<K extends keyof Settings>(key: K, value: Settings[K]): void {
	settings[key] = value;
	saveSettings();
}

export function noteFeaturesSeen(ids: string[]): void {
	const fresh = ids.filter((id) => !settings.seenFeatures.includes(id));
	if (fresh.length === 0) return;
	settings.seenFeatures.push(...fresh);
	saveSettings();
}

export function countLaunch(): void {
	settings.launches += 1;
	saveSettings();
}

export function pushCloseToTray(): Promise<void> {
	return setCloseToTray(settings.minimizeToTray).then(
		() => {},
		() => {}
	);
}

/** Copies the vault's values of the shared preferences over the local ones (after an unlock). */
export async function takeVaultSettings(): Promise<void> {
	let remote: Record<string, unknown>;
	try {
		remote = await vaultGetSettings();
	} catch {
		return;
	}
	if (typeof remote !== 'object' || remote === null) return;
	const target = settings as unknown as Record<string, unknown>;
	let changed = false;
	for (const [key, type] of Object.entries(VAULT_SETTING_TYPES)) {
		if (typeof remote[key] === type) {
			target[key] = remote[key];
			changed = true;
		}
	}
	if (!changed) return;
	saveSettings();
	await pushCloseToTray();
}

export function applyZoom(): void {
	if (isMobile()) return;
	setZoom(settings.uiZoom).catch(() => {});
}

export function stepZoom(direction: -1 | 0 | 1): void {
	if (isMobile()) return;
	const next = zoomStep(settings.uiZoom, direction);
	if (next === settings.uiZoom) return;
	setSetting('uiZoom', next);
	applyZoom();
}
