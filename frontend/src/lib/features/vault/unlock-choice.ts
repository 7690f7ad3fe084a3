// What the lock screen offers, from the unlock methods the back end reports.
import type { UnlockMethodList } from '$lib/api/vault';

export type LockView = 'choice' | 'password' | 'pin';

export interface LockOptions {
	/** The platform method's name (first method that is not a security key), or null. */
	platform: string | null;
	hasKey: boolean;
	askPin: boolean;
}

export function lockOptions(list: UnlockMethodList | null, fingerprintLabel: string): LockOptions {
	const methods = list?.methods ?? [];
	const platformMethod = methods.find((m) => m.kind !== 'fido2');
	const names: Record<string, string> = { windows_hello: 'Windows Hello', touch_id: 'Touch ID' };
	return {
		platform: platformMethod ? (names[list?.platform ?? ''] ?? fingerprintLabel) : null,
		hasKey: methods.some((m) => m.kind === 'fido2'),
		askPin: list?.keys_ask_pin ?? false
	};
}

/** The password form shows in its own view, or in the choice view when the password is the only way in. */
export function showsPasswordForm(view: LockView, hasMasterPassword: boolean, options: LockOptions): boolean {
	return view === 'password' || (view === 'choice' && hasMasterPassword && !options.platform && !options.hasKey);
}

/** The back end's rejection of a master password that does not open the vault. */
export const WRONG_PASSWORD_REJECTION = 'Decryption error: aead::Error';

/**
 * The outcome of a password unlock as the lock screen reads it: the back end rejects a wrong
 * password instead of answering false, and that rejection means the same as a false answer. Every
 * other rejection stays one.
 */
export async function passwordUnlockAnswer(
	run: () => Promise<boolean>,
	rejectionText: (e: unknown) => string
): Promise<boolean> {
	try {
		return await run();
	} catch (e) {
		if (rejectionText(e) === WRONG_PASSWORD_REJECTION) return false;
		throw e;
	}
}
