// The Sync page's rules: the form read from the stored settings, the personal database's name and
// address, the settings record a save writes, and the invitation fields' check.
import type { VaultSettings, VaultSettingsInput } from '$lib/api/cloud-sync';

export interface SyncForm {
	org: string;
	apiToken: string;
	group: string;
	dbUrl: string;
	dbToken: string;
	syncEnabled: boolean;
}

/** Texts left over from the first-run wizard, taken once when the stored ones are empty. */
export interface PendingCloud {
	org: string;
	apiToken: string;
}

/**
 * The form from the stored vault settings; an empty organisation or token is filled from the
 * wizard's pending text. `taken` says which pending texts were used (and are to be cleared).
 */
export function formFromSettings(
	stored: VaultSettings,
	pending: PendingCloud
): { form: SyncForm; taken: { org: boolean; apiToken: boolean } } {
	const org = stored.tursoOrg ?? '';
	const apiToken = stored.tursoApiToken ?? '';
	const takeOrg = !org && !!pending.org;
	const takeToken = !apiToken && !!pending.apiToken;
	return {
		form: {
			org: takeOrg ? pending.org : org,
			apiToken: takeToken ? pending.apiToken : apiToken,
			group: stored.tursoGroup || 'default',
			dbUrl: stored.personalDbUrl ?? '',
			dbToken: stored.personalDbToken ?? '',
			syncEnabled: stored.syncEnabled
		},
		taken: { org: takeOrg, apiToken: takeToken }
	};
}

/** The personal database's name: "quorv-personal-" and the user id's first 8 characters, else the time in ms. */
export function personalDatabaseName(userUuid: string | null, nowMs: number): string {
	return `quorv-personal-${userUuid ? userUuid.slice(0, 8) : String(nowMs)}`;
}

/** The address of a database the cloud service created, from its host name. */
export function databaseAddress(hostname: string): string {
	return `libsql://${hostname}`;
}

/** Whether saving first creates the personal database: organisation and token given, no address yet. */
export function needsDatabase(form: SyncForm): boolean {
	return !!form.org.trim() && !!form.apiToken.trim() && !form.dbUrl.trim();
}

/** The group written: the one typed, or "default". */
export function groupOf(form: SyncForm): string {
	return form.group.trim() || 'default';
}

/** The record saved before the database is created: the credentials, sync still off. */
export function credentialsRecord(form: SyncForm): VaultSettingsInput {
	return {
		tursoOrg: form.org.trim(),
		tursoApiToken: form.apiToken.trim(),
		tursoGroup: groupOf(form),
		syncEnabled: false
	};
}

/** The record saved at the end: empty fields left out; sync on when organisation, token and address are all present. */
export function finalRecord(form: SyncForm): VaultSettingsInput {
	const record: VaultSettingsInput = { syncEnabled: false };
	const fields: [keyof VaultSettingsInput, string][] = [
		['tursoOrg', form.org.trim()],
		['tursoApiToken', form.apiToken.trim()],
		['tursoGroup', groupOf(form)],
		['personalDbUrl', form.dbUrl.trim()],
		['personalDbToken', form.dbToken.trim()]
	];
	for (const [key, value] of fields) if (value) record[key] = value;
	record.syncEnabled = !!(form.org.trim() && form.apiToken.trim() && form.dbUrl.trim());
	return record;
}

/** Whether the save ends by switching personal sync on: an address and its token are known. */
export function turnsPersonalSyncOn(form: SyncForm): boolean {
	return !!form.dbUrl.trim() && !!form.dbToken.trim();
}

/** The invitation fields' problem (a catalogue key), or null when both are filled. */
export function inviteProblem(syncUrl: string, token: string): string | null {
	return syncUrl.trim() && token.trim() ? null : 'sync.url_token_required';
}
