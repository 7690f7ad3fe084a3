// The vault: identity, unlocking, the list of vaults and their items, and the vault-held settings record.
import * as commands from '$lib/api/generated/commands';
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

export const vaultGetSettings = () => commands.vaultGetSettings();

// Identity and unlocking.
export const vaultHasIdentity = () => commands.vaultHasIdentity();
export const vaultIsLocked = () => commands.vaultIsLocked();
export const vaultIsHeld = () => commands.vaultIsHeld();
export const vaultAutoUnlock = () => commands.vaultAutoUnlock();
export const vaultUnlock = (password: string) => commands.vaultUnlock({ password });
export const vaultResume = () => commands.vaultResume();
export const vaultLock = () => commands.vaultLock();
export const vaultGetPublicKey = () => commands.vaultGetPublicKey();
export const vaultGetUserUuid = () => commands.vaultGetUserUuid();
export const vaultInitIdentity = (password: string) => commands.vaultInitIdentity({ password });
export const vaultImportIdentity = (secretKey: string) => commands.vaultImportIdentity({ secret_key: secretKey });
export const vaultExportIdentity = () => commands.vaultExportIdentity();
export const vaultReset = () => commands.vaultReset();

// Device unlock methods.
export const vaultUnlockMethods = () => commands.vaultUnlockMethods();
export const vaultUnlockMethodRemove = (id: string) => commands.vaultUnlockMethodRemove({ id });
export const vaultBiometricEnable = (prompt?: PromptText | null) =>
	commands.vaultBiometricEnable({ prompt: opt(prompt) });
export const vaultBiometricUnlock = (prompt?: PromptText | null) =>
	commands.vaultBiometricUnlock({ prompt: opt(prompt) });
export const vaultSecurityKeyAdd = (label: string, pin?: string | null) =>
	commands.vaultSecurityKeyAdd({ label, pin: opt(pin) });
export const vaultSecurityKeyUnlock = (pin?: string | null) => commands.vaultSecurityKeyUnlock({ pin: opt(pin) });

// Vaults.
export const vaultList = () => commands.vaultList();
export const vaultDuplicates = () => commands.vaultDuplicates();
export const vaultCreate = (
	name: string,
	vaultType: 'private' | 'shared',
	syncUrl?: string | null,
	syncToken?: string | null
) => commands.vaultCreate({ name, vault_type: vaultType, sync_url: opt(syncUrl), sync_token: opt(syncToken) });
export const vaultOpen = (vaultId: string, syncUrl?: string | null, token?: string | null) =>
	commands.vaultOpen({ vault_id: vaultId, sync_url: opt(syncUrl), token: opt(token) });
export const vaultClose = (vaultId: string) => commands.vaultClose({ vault_id: vaultId });
export const vaultDelete = (vaultId: string) => commands.vaultDelete({ vault_id: vaultId });
export const vaultUnlockVault = (vaultId: string) => commands.vaultUnlockVault({ vault_id: vaultId });
export const vaultLockVault = (vaultId: string) => commands.vaultLockVault({ vault_id: vaultId });
export const vaultSync = (vaultId: string) => commands.vaultSync({ vault_id: vaultId });

// Items.
export const vaultSecretList = (vaultId: string) => commands.vaultSecretList({ vault_id: vaultId });
export const vaultSecretCreate = (vaultId: string, name: string, category: string, value: string) =>
	commands.vaultSecretCreate({ vault_id: vaultId, name, category, value });
export const vaultSecretRead = (vaultId: string, secretId: string) =>
	commands.vaultSecretRead({ vault_id: vaultId, secret_id: secretId });
export const vaultSecretUpdate = (vaultId: string, secretId: string, value: string) =>
	commands.vaultSecretUpdate({ vault_id: vaultId, secret_id: secretId, value });
export const vaultSecretDelete = (vaultId: string, secretId: string) =>
	commands.vaultSecretDelete({ vault_id: vaultId, secret_id: secretId });

// Members of shared vaults.
export const vaultListMembers = (vaultId: string) => commands.vaultListMembers({ vault_id: vaultId });
export const vaultInviteMember = (vaultId: string, inviteePublicKey: string, inviteeUuid: string, role: string) =>
	commands.vaultInviteMember({
		vault_id: vaultId,
		invitee_public_key: inviteePublicKey,
		invitee_uuid: inviteeUuid,
		role
	});
export const vaultRemoveMember = (vaultId: string, userUuid: string) =>
	commands.vaultRemoveMember({ vault_id: vaultId, user_uuid: userUuid });

// Single items shared with this user.
export const vaultListReceivedShares = () => commands.vaultListReceivedShares();
/** Copies the shared item into `targetVaultId`; answers the share id. */
export const vaultAcceptSharedItem = (sourceVaultId: string, shareId: string, targetVaultId: string) =>
	commands.vaultAcceptSharedItem({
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
	commands.vaultShareItem({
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
	commands.sessionShare({
		session_id: sessionId,
		recipient_uuid: recipientUuid,
		recipient_public_key: recipientPublicKey,
		expires_in_hours: opt(expiresInHours)
	});
export const vaultListSharedItems = (vaultId: string) => commands.vaultListSharedItems({ vault_id: vaultId });
export const vaultRevokeSharedItem = (vaultId: string, shareId: string) =>
	commands.vaultRevokeSharedItem({ vault_id: vaultId, share_id: shareId });

// Backups.
export const vaultExportBackup = (exportPassword: string, filePath: string) =>
	commands.vaultExportBackup({ export_password: exportPassword, file_path: filePath });
export const vaultPreviewBackup = (filePath: string, exportPassword: string) =>
	commands.vaultPreviewBackup({ file_path: filePath, export_password: exportPassword });
/** Restores a backup over this device's data; answers the restored user id. */
export const vaultImportBackup = (filePath: string, exportPassword: string, masterPassword: string) =>
	commands.vaultImportBackup({
		file_path: filePath,
		export_password: exportPassword,
		master_password: masterPassword
	});
