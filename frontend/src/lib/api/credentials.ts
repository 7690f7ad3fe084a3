// The master password and the saved passwords of sessions.
import { invoke } from '$lib/ipc';

export const credentialHasMasterPassword = () => invoke('credential_has_master_password');
export const credentialSetMasterPassword = (password: string) => invoke('credential_set_master_password', { password });
export const credentialVerifyMasterPassword = (password: string) =>
	invoke('credential_verify_master_password', { password });
export const credentialIsLocked = () => invoke('credential_is_locked');
export const credentialLock = () => invoke('credential_lock');
export const credentialSavePassword = (sessionId: string, password: string) =>
	invoke('credential_save_password', { sessionId, password });
export const credentialGetPassword = (sessionId: string) => invoke('credential_get_password', { sessionId });
export const credentialHasPassword = (sessionId: string) => invoke('credential_has_password', { sessionId });
export const credentialDeletePassword = (sessionId: string) => invoke('credential_delete_password', { sessionId });
