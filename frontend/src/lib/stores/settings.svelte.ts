// The settings store: one reactive record every screen reads, saved to local storage under
// "quorv-settings" and to the back end, which keeps one copy for every page of the same home (the
// window and a browser page share it; the newer copy wins, by its time of saving). The
// close-to-tray flag is pushed to the back end and the vault's copy of a few preferences is taken
// over after every unlock.
import { setCloseToTray, uiSettingsGet, uiSettingsSet } from '$lib/api/app';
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

/** When this page's copy was saved (0: never), beside the record in local storage. */
const SAVED_AT_KEY = 'quorv-settings-saved-at';
// When the copy read at start was saved: the start-up's own saves (the launch count) come later
// and must not make this page's copy look newer than another page's. Until the back end's copy has
// been met, saves stay in this page.
let loadedSavedAt = 0;
let metBackEnd = false;

/** Puts a stored record's values into the store; true when the record should be saved again. */
function takeStored(text: string | null): boolean {
	const { settings: loaded, saveNow } = readStoredSettings(text);
	const target = settings as unknown as Record<string, unknown>;
	for (const key of Object.keys(target)) if (!(key in loaded)) delete target[key];
	Object.assign(settings, loaded);
	return saveNow;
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
	loadedSavedAt = localSavedAt();
	if (takeStored(text)) saveSettings();
}

function localSavedAt(): number {
	try {
		const value = Number(storage()?.getItem(SAVED_AT_KEY) ?? 0);
		return Number.isFinite(value) ? value : 0;
	} catch {
		return 0;
	}
}

function keepLocally(text: string, savedAt: number): void {
	try {
		storage()?.setItem(STORAGE_KEY, text);
		storage()?.setItem(SAVED_AT_KEY, String(savedAt));
	} catch {
		// Storage errors leave the settings as they are.
	}
}

export function saveSettings(): void {
	const text = storedText($state.snapshot(settings) as Settings);
	const savedAt = Math.max(Date.now(), localSavedAt() + 1);
	keepLocally(text, savedAt);
	if (!metBackEnd) return;
	try {
		// The back end's copy is a convenience for the other pages: a failure leaves this page's.
		uiSettingsSet(text, savedAt).catch(() => {});
	} catch {
		// No channel to the back end (yet).
	}
}

/**
 * Meets the back end's copy after start: a newer one (saved by another page of this home) is taken
 * into the store; otherwise this page's copy is given to the back end. Answers whether the store
 * changed.
 */
export async function shareSettings(): Promise<boolean> {
	let shared: { text: string; savedAt: number } | null;
	try {
		shared = await uiSettingsGet();
	} catch {
		metBackEnd = true;
		return false;
	}
	metBackEnd = true;
	if (shared && shared.savedAt > loadedSavedAt) {
		const saveNow = takeStored(shared.text);
		keepLocally(storedText($state.snapshot(settings) as Settings), shared.savedAt);
		if (saveNow) saveSettings();
		return true;
	}
	if (!shared || shared.savedAt < loadedSavedAt || loadedSavedAt === 0) saveSettings();
	return false;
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
