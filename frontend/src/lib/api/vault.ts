// The vault: identity, unlocking, the list of vaults and their items, and the vault-held settings record.
import { invoke } from '$lib/ipc';
import { opt } from './args';

/** One vault as the back end lists it. */
export interface VaultInfo {
	id: string;
	name: string;
	vaultType: 'private' | 'shared' | string;
	memberCount: number | null;
	secretCount: number;
	lastSync: number | null;
	offline: boolean;
	syncError?: string;
}

/** One item of a vault, without its value; times in seconds since the epoch. */
export interface SecretMeta {
	id: string;
	name: string;
	category: string;
	createdAt: number;
	updatedAt: number;
}

export interface UnlockMethod {
	id: string;
	kind: string;
	label: string;
	created?: number;
}

export interface UnlockMethodList {
	platform: string;
	platform_available: boolean;
	keys_supported: boolean;
	keys_ask_pin: boolean;
	methods: UnlockMethod[];
}

export interface PromptText {
	title: string;
	subtitle: string;
	cancel: string;
}

export interface VaultMember {
	userUuid: string;
	role: string;
}

export interface VaultInvite {
	syncUrl: string;
	token: string;
}

export interface BackupPreview {
	exportedAt: number;
	vaultCount: number;
	secretCount: number;
	hasSyncConfig: boolean;
}

export const vaultGetSettings = () => invoke<Record<string, unknown>>('vault_get_settings');

// Identity and unlocking.
export const vaultHasIdentity = () => invoke<boolean>('vault_has_identity');
export const vaultIsLocked = () => invoke<boolean>('vault_is_locked');
export const vaultIsHeld = () => invoke<boolean>('vault_is_held');
export const vaultAutoUnlock = () => invoke<boolean>('vault_auto_unlock');
export const vaultUnlock = (password: string) => invoke<boolean>('vault_unlock', { password });
export const vaultResume = () => invoke<boolean>('vault_resume');
export const vaultLock = () => invoke<null>('vault_lock');
export const vaultGetPublicKey = () => invoke<string | null>('vault_get_public_key');
export const vaultGetUserUuid = () => invoke<string | null>('vault_get_user_uuid');
export const vaultInitIdentity = (password: string) => invoke<string>('vault_init_identity', { password });
export const vaultImportIdentity = (secretKey: string) =>
	invoke<string>('vault_import_identity', { secret_key: secretKey });
export const vaultExportIdentity = () => invoke<string>('vault_export_identity');
export const vaultReset = () => invoke<null>('vault_reset');

// Device unlock methods.
export const vaultUnlockMethods = () => invoke<UnlockMethodList>('vault_unlock_methods');
export const vaultUnlockMethodRemove = (id: string) => invoke<null>('vault_unlock_method_remove', { id });
export const vaultBiometricEnable = (prompt?: PromptText | null) =>
	invoke<null>('vault_biometric_enable', { prompt: opt(prompt) });
export const vaultBiometricUnlock = (prompt?: PromptText | null) =>
	invoke<boolean>('vault_biometric_unlock', { prompt: opt(prompt) });
export const vaultSecurityKeyAdd = (label: string, pin?: string | null) =>
	invoke<null>('vault_security_key_add', { label, pin: opt(pin) });
export const vaultSecurityKeyUnlock = (pin?: string | null) =>
	invoke<boolean>('vault_security_key_unlock', { pin: opt(pin) });

// Vaults.
export const vaultList = () => invoke<VaultInfo[]>('vault_list');
export const vaultDuplicates = () => invoke<VaultInfo[][]>('vault_duplicates');
export const vaultCreate = (
	name: string,
	vaultType: 'private' | 'shared',
	syncUrl?: string | null,
	syncToken?: string | null
) =>
	invoke<VaultInfo>('vault_create', {
		name,
		vault_type: vaultType,
		sync_url: opt(syncUrl),
		sync_token: opt(syncToken)
	});
export const vaultOpen = (vaultId: string, syncUrl?: string | null, token?: string | null) =>
	invoke<VaultInfo>('vault_open', { vault_id: vaultId, sync_url: opt(syncUrl), token: opt(token) });
export const vaultClose = (vaultId: string) => invoke<null>('vault_close', { vault_id: vaultId });
export const vaultDelete = (vaultId: string) => invoke<null>('vault_delete', { vault_id: vaultId });
export const vaultUnlockVault = (vaultId: string) => invoke<null>('vault_unlock_vault', { vault_id: vaultId });
export const vaultLockVault = (vaultId: string) => invoke<null>('vault_lock_vault', { vault_id: vaultId });
export const vaultSync = (vaultId: string) => invoke<null>('vault_sync', { vault_id: vaultId });

// Items.
export const vaultSecretList = (vaultId: string) => invoke<SecretMeta[]>('vault_secret_list', { vault_id: vaultId });
export const vaultSecretCreate = (vaultId: string, name: string, category: string, value: string) =>
	invoke<string>('vault_secret_create', { vault_id: vaultId, name, category, value });
export const vaultSecretRead = (vaultId: string, secretId: string) =>
	invoke<string>('vault_secret_read', { vault_id: vaultId, secret_id: secretId });
export const vaultSecretUpdate = (vaultId: string, secretId: string, value: string) =>
	invoke<null>('vault_secret_update', { vault_id: vaultId, secret_id: secretId, value });
export const vaultSecretDelete = (vaultId: string, secretId: string) =>
	invoke<null>('vault_secret_delete', { vault_id: vaultId, secret_id: secretId });

// Members of shared vaults.
export const vaultListMembers = (vaultId: string) => invoke<VaultMember[]>('vault_list_members', { vault_id: vaultId });
export const vaultInviteMember = (vaultId: string, inviteePublicKey: string, inviteeUuid: string, role: string) =>
	invoke<VaultInvite>('vault_invite_member', {
		vault_id: vaultId,
		invitee_public_key: inviteePublicKey,
		invitee_uuid: inviteeUuid,
		role
	});
export const vaultRemoveMember = (vaultId: string, userUuid: string) =>
	invoke<null>('vault_remove_member', { vault_id: vaultId, user_uuid: userUuid });

// Backups.
export const vaultExportBackup = (exportPassword: string, filePath: string) =>
	invoke<null>('vault_export_backup', { export_password: exportPassword, file_path: filePath });
export const vaultPreviewBackup = (filePath: string, exportPassword: string) =>
	invoke<BackupPreview>('vault_preview_backup', { file_path: filePath, export_password: exportPassword });
export const vaultImportBackup = (filePath: string, exportPassword: string, masterPassword: string) =>
	invoke<null>('vault_import_backup', {
		file_path: filePath,
		export_password: exportPassword,
		master_password: masterPassword
	});
