// Checks of a new master password, as the identity form and the master-password nudge apply them.

export const MIN_PASSWORD_LENGTH = 8;

/** The catalogue key of what is wrong with a new password and its confirmation, or null. */
export function newPasswordProblem(password: string, confirm: string): string | null {
	if (password === '') return 'vault.password_required';
	if (password.length < MIN_PASSWORD_LENGTH) return 'vault.password_min_chars';
	if (password !== confirm) return 'vault.passwords_mismatch';
	return null;
}
