// The master password and the saved passwords of sessions.

export const credentialHasMasterPassword = () => commands.credentialHasMasterPassword();
export const credentialSetMasterPassword = (password: string) => commands.credentialSetMasterPassword({ password });
export const credentialVerifyMasterPassword = (password: string) =>
	commands.credentialVerifyMasterPassword({ password });
export const credentialIsLocked = () => commands.credentialIsLocked();
export const credentialLock = () => commands.credentialLock();
export const credentialSavePassword = (sessionId: string, password: string) =>
	commands.credentialSavePassword({ sessionId, password });
export const credentialGetPassword = (sessionId: string) => commands.credentialGetPassword({ sessionId });
export const credentialHasPassword = (sessionId: string) => commands.credentialHasPassword({ sessionId });
export const credentialDeletePassword = (sessionId: string) => commands.credentialDeletePassword({ sessionId });
import * as commands from '$lib/api/generated/commands';
