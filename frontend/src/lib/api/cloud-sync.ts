// Cloud sync: the vault-held settings record, the cloud database service, personal sync and
// joining a shared vault by its invitation.
import { invoke } from '$lib/ipc';
import type * as contract from '$lib/api/generated/contract';

/** The vault-held settings record: the cloud service's organisation, token, group and the personal database. */
export type VaultSettings = contract.AppSettings;
export type VaultSettingsInput = contract.AppSettingsInput;
/** A switch-on's notice of local records it did not upload (null when there were none). */
export type PersonalSyncNotice = contract.PersonalSyncNotice;

export const vaultSaveSettings = (settings: VaultSettingsInput) => invoke('vault_save_settings', { settings });
export const tursoCreateDatabase = (dbName: string) => invoke('turso_create_database', { db_name: dbName });
export const tursoCreateDatabaseToken = (dbName: string) => invoke('turso_create_database_token', { db_name: dbName });
/** The personal sync address and token the back end holds now (null when absent). */
export const vaultGetPersonalSync = () => invoke('vault_get_personal_sync');
export const vaultSetPersonalSync = (syncUrl: string | null, syncToken: string | null) =>
	invoke('vault_set_personal_sync', { sync_url: syncUrl, sync_token: syncToken });
export const vaultAcceptInvite = (syncUrl: string, token: string) =>
	invoke('vault_accept_invite', { sync_url: syncUrl, token });
