// The vault: identity, unlocking, the list of vaults and their items, and the vault-held settings record.
import { invoke } from '$lib/ipc';
import type * as contract from '$lib/api/generated/contract';
import { opt } from './args';

/** One vault as the back end lists it ("private" or "shared"; `offline` when it could not be reached). */
export type VaultInfo = contract.ListedVault;

/** One item of a vault, without its value; times in seconds since the epoch. */
export type SecretMeta = contract.SecretMeta;

export type UnlockMethod = contract.UnlockMethod;

/** The device unlock methods and what this platform offers. */
export type UnlockMethodList = contract.UnlockMethodsAnswer;

export type PromptText = contract.PromptTextInput;

export type VaultMember = contract.MemberInfo;

export type VaultInvite = contract.VaultInvite;

/** An item another user shared with this one; `vaultId` is the open vault that holds the share. */
export type ReceivedShare = contract.ReceivedShare;

/** One offer of an item of a vault to another user; times in seconds since the epoch. */
export type SharedItemInfo = contract.SharedItemInfo;

/** A new offer, with the sync address of the vault that holds it (null for a vault on this device). */
export type ShareRecord = contract.ShareRecord;

/** What a backup file holds, read with its export password (`exportedAt` in seconds). */
export type BackupPreview = contract.BackupPreview;

export const vaultGetSettings = () => invoke('vault_get_settings');

// Identity and unlocking.
export const vaultHasIdentity = () => invoke('vault_has_identity');
export const vaultIsLocked = () => invoke('vault_is_locked');
export const vaultIsHeld = () => invoke('vault_is_held');
export const vaultAutoUnlock = () => invoke('vault_auto_unlock');
export const vaultUnlock = (password: string) => invoke('vault_unlock', { password });
export const vaultResume = () => invoke('vault_resume');
export const vaultLock = () => invoke('vault_lock');
export const vaultGetPublicKey = () => invoke('vault_get_public_key');
export const vaultGetUserUuid = () => invoke('vault_get_user_uuid');
export const vaultInitIdentity = (password: string) => invoke('vault_init_identity', { password });
export const vaultImportIdentity = (secretKey: string) => invoke('vault_import_identity', { secret_key: secretKey });
export const vaultExportIdentity = () => invoke('vault_export_identity');
export const vaultReset = () => invoke('vault_reset');

// Device unlock methods.
export const vaultUnlockMethods = () => invoke('vault_unlock_methods');
export const vaultUnlockMethodRemove = (id: string) => invoke('vault_unlock_method_remove', { id });
export const vaultBiometricEnable = (prompt?: PromptText | null) =>
	invoke('vault_biometric_enable', { prompt: opt(prompt) });
export const vaultBiometricUnlock = (prompt?: PromptText | null) =>
	invoke('vault_biometric_unlock', { prompt: opt(prompt) });
export const vaultSecurityKeyAdd = (label: string, pin?: string | null) =>
	invoke('vault_security_key_add', { label, pin: opt(pin) });
export const vaultSecurityKeyUnlock = (pin?: string | null) => invoke('vault_security_key_unlock', { pin: opt(pin) });

// Vaults.
export const vaultList = () => invoke('vault_list');
export const vaultDuplicates = () => invoke('vault_duplicates');
export const vaultCreate = (
	name: string,
	vaultType: 'private' | 'shared',
	syncUrl?: string | null,
	syncToken?: string | null
) => invoke('vault_create', { name, vault_type: vaultType, sync_url: opt(syncUrl), sync_token: opt(syncToken) });
export const vaultOpen = (vaultId: string, syncUrl?: string | null, token?: string | null) =>
	invoke('vault_open', { vault_id: vaultId, sync_url: opt(syncUrl), token: opt(token) });
export const vaultClose = (vaultId: string) => invoke('vault_close', { vault_id: vaultId });
export const vaultDelete = (vaultId: string) => invoke('vault_delete', { vault_id: vaultId });
export const vaultUnlockVault = (vaultId: string) => invoke('vault_unlock_vault', { vault_id: vaultId });
export const vaultLockVault = (vaultId: string) => invoke('vault_lock_vault', { vault_id: vaultId });
export const vaultSync = (vaultId: string) => invoke('vault_sync', { vault_id: vaultId });

// Items.
export const vaultSecretList = (vaultId: string) => invoke('vault_secret_list', { vault_id: vaultId });
export const vaultSecretCreate = (vaultId: string, name: string, category: string, value: string) =>
	invoke('vault_secret_create', { vault_id: vaultId, name, category, value });
export const vaultSecretRead = (vaultId: string, secretId: string) =>
	invoke('vault_secret_read', { vault_id: vaultId, secret_id: secretId });
export const vaultSecretUpdate = (vaultId: string, secretId: string, value: string) =>
	invoke('vault_secret_update', { vault_id: vaultId, secret_id: secretId, value });
export const vaultSecretDelete = (vaultId: string, secretId: string) =>
	invoke('vault_secret_delete', { vault_id: vaultId, secret_id: secretId });

// Members of shared vaults.
export const vaultListMembers = (vaultId: string) => invoke('vault_list_members', { vault_id: vaultId });
export const vaultInviteMember = (vaultId: string, inviteePublicKey: string, inviteeUuid: string, role: string) =>
	invoke('vault_invite_member', {
		vault_id: vaultId,
		invitee_public_key: inviteePublicKey,
		invitee_uuid: inviteeUuid,
		role
	});
export const vaultRemoveMember = (vaultId: string, userUuid: string) =>
	invoke('vault_remove_member', { vault_id: vaultId, user_uuid: userUuid });

// Single items shared with this user.
export const vaultListReceivedShares = () => invoke('vault_list_received_shares');
/** Copies the shared item into `targetVaultId`; answers the share id. */
export const vaultAcceptSharedItem = (sourceVaultId: string, shareId: string, targetVaultId: string) =>
	invoke('vault_accept_shared_item', {
		source_vault_id: sourceVaultId,
		share_id: shareId,
		target_vault_id: targetVaultId
	});

// Single items this user shares with others.
export const vaultShareItem = (
	vaultId: string,
	secretId: string,
	recipientUuid: string,
	recipientPublicKey: string,
	expiresInHours: number | null
) =>
	invoke('vault_share_item', {
		vault_id: vaultId,
		secret_id: secretId,
		recipient_uuid: recipientUuid,
		recipient_public_key: recipientPublicKey,
		expires_in_hours: opt(expiresInHours)
	});
/** Shares a saved session from the vault that holds it. */
export const sessionShare = (
	sessionId: string,
	recipientUuid: string,
	recipientPublicKey: string,
	expiresInHours: number | null
) =>
	invoke('session_share', {
		session_id: sessionId,
		recipient_uuid: recipientUuid,
		recipient_public_key: recipientPublicKey,
		expires_in_hours: opt(expiresInHours)
	});
export const vaultListSharedItems = (vaultId: string) => invoke('vault_list_shared_items', { vault_id: vaultId });
export const vaultRevokeSharedItem = (vaultId: string, shareId: string) =>
	invoke('vault_revoke_shared_item', { vault_id: vaultId, share_id: shareId });

// Backups.
export const vaultExportBackup = (exportPassword: string, filePath: string) =>
	invoke('vault_export_backup', { export_password: exportPassword, file_path: filePath });
export const vaultPreviewBackup = (filePath: string, exportPassword: string) =>
	invoke('vault_preview_backup', { file_path: filePath, export_password: exportPassword });
/** Restores a backup over this device's data; answers the restored user id. */
export const vaultImportBackup = (filePath: string, exportPassword: string, masterPassword: string) =>
	invoke('vault_import_backup', {
		file_path: filePath,
		export_password: exportPassword,
		master_password: masterPassword
	});
