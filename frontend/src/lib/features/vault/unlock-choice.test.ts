import { describe, expect, it } from 'vitest';
import type { UnlockMethodList } from '$lib/api/vault';
import { newPasswordProblem } from './password-rules';
import { lockOptions, showsPasswordForm } from './unlock-choice';

const list = (kinds: string[], platform = 'windows_hello', askPin = false): UnlockMethodList => ({
	platform,
	platform_available: true,
	keys_supported: true,
	keys_ask_pin: askPin,
	methods: kinds.map((kind, i) => ({ id: `m${i}`, kind, label: kind, created: 0 }))
});

describe('lock screen choices', () => {
	it.each([
		{ name: 'no methods', methods: null, platform: null, hasKey: false, form: true },
		{ name: 'a security key', methods: list(['fido2'], 'other', true), platform: null, hasKey: true, form: false },
		{
			name: 'Windows Hello first',
			methods: list(['fido2', 'windows_hello']),
			platform: 'Windows Hello',
			hasKey: true,
			form: false
		},
		{
			name: 'another platform method',
			methods: list(['android_biometric'], 'android'),
			platform: 'Fingerprint',
			hasKey: false,
			form: false
		}
	])('$name', ({ methods, platform, hasKey, form }) => {
		const options = lockOptions(methods, 'Fingerprint');
		expect([options.platform, options.hasKey]).toEqual([platform, hasKey]);
		expect(showsPasswordForm('choice', true, options)).toBe(form);
		expect(showsPasswordForm('choice', false, options)).toBe(false);
		expect(showsPasswordForm('password', false, options)).toBe(true);
	});

	it('asks for the PIN only when the back end says the system will not', () => {
		expect(lockOptions(list(['fido2'], 'linux', true), '').askPin).toBe(true);
		expect(lockOptions(list(['fido2']), '').askPin).toBe(false);
	});

	it.each([
		['', '', 'vault.password_required'],
		['short', 'short', 'vault.password_min_chars'],
		['long enough', 'long enouhg', 'vault.passwords_mismatch'],
		['long enough', 'long enough', null]
	])('new password %j / %j: %s', (password, confirm, problem) => {
		expect(newPasswordProblem(password, confirm)).toBe(problem);
	});
});
