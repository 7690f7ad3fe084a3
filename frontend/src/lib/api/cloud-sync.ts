// Cloud sync: the vault-held settings record, the cloud database service, personal sync and
// joining a shared vault by its invitation.
import * as commands from '$lib/api/generated/commands';
import type * as contract from '$lib/api/generated/contract';

/** The vault-held settings record: the cloud service's organisation, token, group and the personal database. */
export type VaultSettings = contract.AppSettings;
export type VaultSettingsInput = contract.AppSettingsInput;
/** A switch-on's notice of local records it did not upload (null when there were none). */
export type PersonalSyncNotice = contract.PersonalSyncNotice;

export const vaultSaveSettings = (settings: VaultSettingsInput) => commands.vaultSaveSettings({ settings });
export const tursoCreateDatabase = (dbName: string) => commands.tursoCreateDatabase({ db_name: dbName });
export const tursoCreateDatabaseToken = (dbName: string) => commands.tursoCreateDatabaseToken({ db_name: dbName });
/** The personal sync address and token the back end holds now (null when absent). */
export const vaultGetPersonalSync = () => commands.vaultGetPersonalSync();
export const vaultSetPersonalSync = (syncUrl: string | null, syncToken: string | null) =>
	commands.vaultSetPersonalSync({ sync_url: syncUrl, sync_token: syncToken });
export const vaultAcceptInvite = (syncUrl: string, token: string) =>
	commands.vaultAcceptInvite({ sync_url: syncUrl, token });
