// The backup screens' rules: the export password's checks, when Verify and Import may run, the
// preview's lines, and the device settings carried inside the backup.
import type { BackupPreview } from '$lib/api/vault';

export const BACKUP_EXTENSION = 'quorvbackup';
export const DEFAULT_BACKUP_NAME = 'quorv-backup.quorvbackup';
/** The shortest export password, in characters (code points, as the back end counts them). */
export const MIN_EXPORT_PASSWORD = 8;

const length = (text: string) => [...text].length;

/**
 * The export form's problem to show (a catalogue key), or null. Nothing typed yet, or a
 * confirmation not yet begun, shows nothing; the button stays disabled all the same.
 */
export function exportProblem(password: string, confirm: string): string | null {
	if (!password && !confirm) return null;
	if (length(password) < MIN_EXPORT_PASSWORD) return 'backup.password_too_short';
	if (confirm && password !== confirm) return 'backup.passwords_mismatch';
	return null;
}

/** Whether "Export backup" is enabled: a long enough password, confirmed, and no export running. */
export function canExport(password: string, confirm: string, busy: boolean): boolean {
	return !busy && length(password) >= MIN_EXPORT_PASSWORD && password === confirm;
}

/** Whether "Verify" is enabled: a file, a password of at least 8 characters, not while verifying. */
export function canVerify(filePath: string, password: string, busy: boolean): boolean {
	return !busy && !!filePath.trim() && length(password) >= MIN_EXPORT_PASSWORD;
}

/** A path typed into the field (a browser has no file dialog): trimmed; empty is none. */
export function typedPath(text: string): string | null {
	const path = text.trim();
	return path ? path : null;
}

/**
 * The back end's sentence for a failed check or import, as shown. A wrong password and a file cut
 * short or damaged both end in "Invalid export password" (the sealed part does not open): the
 * page adds `damagedNote` so the user does not only doubt the password.
 */
export function importErrorText(sentence: string, damagedNote: string): string {
	return sentence.endsWith('Invalid export password') ? `${sentence}. ${damagedNote}` : sentence;
}

/** The file's name, for showing beside its path. */
export function fileName(path: string): string {
	const parts = path.split(/[\\/]/);
	return parts[parts.length - 1] || path;
}

/** The preview's values as shown: the local date and time of the export, the counts, "Included" / "None". */
export function previewLines(
	preview: BackupPreview,
	locale?: string
): { date: string; vaults: string; secrets: string; sync: 'backup.included' | 'backup.none' } {
	return {
		date: new Date(preview.exportedAt * 1000).toLocaleString(locale),
		// The vaults and items a user sees: the internal ones (settings, snippets, ...) are not counted.
		vaults: String(preview.userVaultCount),
		secrets: String(preview.userSecretCount),
		sync: preview.hasSyncConfig ? 'backup.included' : 'backup.none'
	};
}

/** The device settings carried in the backup: these keys of the local settings, merged into the vault settings record. */
export const CARRIED_SETTINGS = [
	'minimizeToTray',
	'startWithSystem',
	'defaultShell',
	'openLastSession',
	'fontSize',
	'fontFamily',
	'locale'
] as const;

export function withLocalSettings<T extends object>(vaultSettings: T, local: Record<string, unknown>): T {
	const merged = { ...vaultSettings } as Record<string, unknown>;
	for (const key of CARRIED_SETTINGS) if (key in local) merged[key] = local[key];
	return merged as T;
}
