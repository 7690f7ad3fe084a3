// Vault state and the vault-held settings record.
import { invoke } from '$lib/ipc';

export const vaultGetSettings = () => invoke<Record<string, unknown>>('vault_get_settings');
export const vaultIsLocked = () => invoke<boolean>('vault_is_locked');
