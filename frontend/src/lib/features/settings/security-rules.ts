// Rules of the Security page: which platform unlock this system has, and the master-password form.
import { isMac, isWindows } from '$lib/stores/platform';

/** The name of this system's own unlock method, or null where it has none (Linux). */
export function platformUnlockName(windows = isWindows(), mac = isMac()): string | null {
	if (windows) return 'Windows Hello';
	if (mac) return 'Touch ID';
	return null;
}

/** The catalogue key of the first problem of a new master password, or null when it can be set. */
export function passwordProblem(password: string, confirm: string): string | null {
	if (password.length < 8) return 'security.password_too_short';
	if (password !== confirm) return 'security.passwords_mismatch';
	return null;
}

export interface PlatformSwitch {
	on: boolean;
	disabled: boolean;
	descKey: string;
}

/** The platform switch: on while a non-key method exists; what keeps it from being turned on. */
export function platformSwitch(opts: {
	hasPlatformMethod: boolean;
	available: boolean;
	hasPassword: boolean;
	working: boolean;
	locked: boolean;
}): PlatformSwitch {
	const on = opts.hasPlatformMethod;
	const disabled = opts.working || opts.locked || (!on && (!opts.available || !opts.hasPassword));
	const descKey = !opts.available
		? 'security.biometric_unavailable'
		: opts.hasPassword
			? 'security.biometric_desc'
			: 'security.biometric_needs_password';
	return { on, disabled, descKey };
}
