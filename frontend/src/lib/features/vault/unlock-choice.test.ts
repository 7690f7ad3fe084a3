import { describe, expect, it } from 'vitest';
import type { UnlockMethodList } from '$lib/api/vault';
import { newPasswordProblem } from './password-rules';
import { errorText } from '$lib/ipc';
import { lockOptions, passwordUnlockAnswer, showsPasswordForm } from './unlock-choice';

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

describe('password unlock on the lock screen', () => {
	it.each([
		{ name: 'a true answer', run: () => Promise.resolve(true), answer: true },
		{ name: 'a false answer', run: () => Promise.resolve(false), answer: false },
		{ name: 'the wrong-password rejection', run: () => Promise.reject('Decryption error: aead::Error'), answer: false },
		{
			name: 'the wrong-password rejection as an error',
			run: () => Promise.reject(new Error('Decryption error: aead::Error')),
			answer: false
		}
	])('$name', async ({ run, answer }) => {
		await expect(passwordUnlockAnswer(run, errorText)).resolves.toBe(answer);
	});

	it('keeps any other rejection', async () => {
		await expect(passwordUnlockAnswer(() => Promise.reject('The vault database is busy'), errorText)).rejects.toBe(
			'The vault database is busy'
		);
	});
});
