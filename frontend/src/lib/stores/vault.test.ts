import { beforeEach, describe, expect, it, vi } from 'vitest';
import { CommandError } from '$lib/ipc/errors';

// A small back end behind the vault wrappers: it records the calls and answers from its state.
const backend = vi.hoisted(() => ({
	calls: [] as string[],
	hasIdentity: true,
	locked: true,
	held: false,
	autoUnlock: true as boolean | string,
	/** When set, the automatic unlock answers only once it resolves. */
	hold: null as Promise<void> | null,
	unavailable: false,
	vaults: [] as {
		id: string;
		name: string;
		vaultType: string;
		memberCount: number | null;
		secretCount: number;
		lastSync: null;
		offline: boolean;
	}[],
	secrets: [] as { id: string; name: string; category: string; createdAt: number; updatedAt: number }[]
}));

vi.mock('$lib/api/vault', () => {
	const call =
		<T>(name: string, answer: (...args: never[]) => T) =>
		async (...args: never[]) => {
			backend.calls.push(name);
			if (backend.unavailable)
				throw new CommandError(name, `\`${name}\` is not available in this build yet.`, { unavailable: true });
			return answer(...args);
		};
	return {
		vaultHasIdentity: call('vault_has_identity', () => backend.hasIdentity),
		vaultIsLocked: call('vault_is_locked', () => backend.locked),
		vaultIsHeld: call('vault_is_held', () => backend.held),
		vaultAutoUnlock: call('vault_auto_unlock', async () => {
			if (backend.hold) await backend.hold;
			if (typeof backend.autoUnlock === 'string') throw backend.autoUnlock;
			if (backend.autoUnlock) backend.locked = false;
			return backend.autoUnlock;
		}),
		vaultUnlock: call('vault_unlock', (password: string) => {
			if (password !== 'right password') throw 'Decryption error: aead::Error';
			backend.locked = false;
			return true;
		}),
		vaultLock: call('vault_lock', () => ((backend.locked = true), null)),
		vaultGetUserUuid: call('vault_get_user_uuid', () => 'user-1'),
		vaultGetPublicKey: call('vault_get_public_key', () => 'key='),
		vaultInitIdentity: call(
			'vault_init_identity',
			() => ((backend.hasIdentity = true), (backend.locked = false), 'user-2')
		),
		vaultList: call('vault_list', () => backend.vaults),
		vaultOpen: call('vault_open', () => null),
		vaultUnlockVault: call('vault_unlock_vault', () => null),
		vaultCreate: call('vault_create', (name: string, vaultType: string) => ({
			id: 'v-new',
			name,
			vaultType,
			memberCount: null,
			secretCount: 0,
			lastSync: null,
			offline: false
		})),
		vaultDelete: call('vault_delete', () => null),
		vaultSecretList: call('vault_secret_list', () => backend.secrets),
		vaultSecretCreate: call('vault_secret_create', (_v: string, name: string, category: string) => {
			backend.secrets.push({ id: `s${backend.secrets.length + 1}`, name, category, createdAt: 100, updatedAt: 100 });
			return `s${backend.secrets.length}`;
		}),
		vaultSecretDelete: call('vault_secret_delete', () => null),
		vaultGetSettings: call('vault_get_settings', () => ({}))
	};
});

import {
	ageText,
	createSecret,
	createVault,
	deleteSecret,
	deleteVault,
	initialiseVault,
	lockVault,
	openVault,
	resetVaultStore,
	unlockWithPassword,
	vault,
	vaultSynced
} from './vault.svelte';

const entry = (id: string, name: string) => ({
	id,
	name,
	vaultType: 'private',
	memberCount: null,
	secretCount: 0,
	lastSync: null,
	offline: false
});

beforeEach(() => {
	resetVaultStore();
	Object.assign(backend, {
		calls: [],
		hasIdentity: true,
		locked: true,
		held: false,
		autoUnlock: true,
		hold: null,
		unavailable: false,
		vaults: [],
		secrets: []
	});
});

describe('vault store', () => {
	it.each([
		{ name: 'no identity', state: { hasIdentity: false }, gate: 'first-run', locked: true },
		{ name: 'key store opens it', state: { autoUnlock: true }, gate: 'app', locked: false },
		{ name: 'key store answers false', state: { autoUnlock: false }, gate: 'locked', locked: true },
		{ name: 'key store fails', state: { autoUnlock: 'No OS keychain available (x).' }, gate: 'locked', locked: true },
		{ name: 'held after a lock', state: { held: true }, gate: 'locked', locked: true },
		{ name: 'no vault commands in this build', state: { unavailable: true }, gate: 'app', locked: true }
	])('gates the window: $name', async ({ state, gate, locked }) => {
		Object.assign(backend, state);
		await initialiseVault();
		expect(vault.gate).toBe(gate);
		expect(vault.locked).toBe(locked);
	});

	it('never tries the key store while held, and keeps its failure text', async () => {
		backend.held = true;
		await initialiseVault();
		expect(backend.calls).not.toContain('vault_auto_unlock');
		resetVaultStore();
		Object.assign(backend, { held: false, autoUnlock: 'No OS keychain available (x).' });
		await initialiseVault();
		expect(vault.keychainError).toBe('No OS keychain available (x).');
	});

	it('unlocks with the password, reads the identity and lists only user vaults', async () => {
		backend.autoUnlock = false;
		backend.vaults = [entry('v1', 'Team'), entry('v0', '__sessions__'), entry('v2', '_one')];
		await initialiseVault();
		await expect(unlockWithPassword('wrong')).rejects.toBe('Decryption error: aead::Error');
		expect(vault.locked).toBe(true);
		expect(await unlockWithPassword('right password')).toBe(true);
		expect(vault.gate).toBe('app');
		expect(vault.userUuid).toBe('user-1');
		expect(vault.vaultList.map((v) => v.name).sort()).toEqual(['Team', '_one']);
	});

	it('locking clears the open vault and its items and holds the vault', async () => {
		backend.vaults = [entry('v1', 'Team')];
		backend.secrets = [{ id: 's1', name: 'db', category: 'password', createdAt: 1, updatedAt: 2 }];
		await initialiseVault();
		await openVault('v1');
		expect(vault.secretList).toEqual([{ id: 's1', name: 'db', category: 'password', updatedAt: 2000 }]);
		await lockVault();
		expect([vault.locked, vault.held, vault.activeVaultId, vault.secretList.length]).toEqual([true, true, null, 0]);
		expect(vault.gate).toBe('locked');
	});

	it('a vault changed elsewhere reloads its items only when it is the open one', async () => {
		backend.vaults = [entry('v1', 'Team'), entry('v2', 'Other')];
		await initialiseVault();
		await openVault('v1');
		backend.secrets = [{ id: 's9', name: 'from the other device', category: 'note', createdAt: 1, updatedAt: 3 }];
		const listed = () => backend.calls.filter((c) => c === 'vault_secret_list').length;
		const before = listed();
		await vaultSynced('v2');
		expect([listed(), vault.secretList.length]).toEqual([before, 0]);
		await vaultSynced('v1');
		expect(vault.secretList.map((s) => s.name)).toEqual(['from the other device']);
		expect(vault.vaults.v1.secretCount).toBe(1);
		await lockVault();
		await vaultSynced('v1');
		expect(listed()).toBe(before + 1);
	});

	it('item operations need an open vault, keep the counts and store "custom" with its prefix', async () => {
		await initialiseVault();
		await expect(createSecret('x', 'password', 'v')).rejects.toThrow('No active vault');
		const created = await createVault('Mine', 'private');
		await openVault(created.id);
		await createSecret('note', 'custom', 'text');
		expect(backend.secrets[0].category).toBe('custom:');
		expect(vault.vaults[created.id].secretCount).toBe(1);
		await deleteSecret('s1');
		expect(vault.secretList).toEqual([]);
		expect(vault.vaults[created.id].secretCount).toBe(0);
		await deleteVault(created.id);
		expect([vault.activeVaultId, vault.vaultList.length]).toEqual([null, 0]);
	});

	it.each([
		[30_000, 'just now'],
		[60_000, '1 minute ago'],
		[59 * 60_000, '59 minutes ago'],
		[61 * 60_000, '1 hour ago'],
		[49 * 3_600_000, '2 days ago']
	])('writes an age of %i ms as "%s"', (elapsed, text) => {
		expect(ageText(1_000_000_000 - elapsed, 1_000_000_000)).toBe(text);
	});
});

describe("the last start's lock screen", () => {
	const kept = new Map<string, string>();
	beforeEach(() => {
		kept.clear();
		vi.stubGlobal('localStorage', {
			getItem: (key: string) => kept.get(key) ?? null,
			setItem: (key: string, value: string) => void kept.set(key, value)
		});
		return () => vi.unstubAllGlobals();
	});

	/** Starts the vault check with the automatic unlock held; `answer` lets it answer. */
	async function startHeld(answer: boolean | string) {
		let release = () => {};
		backend.hold = new Promise<void>((resolve) => (release = resolve));
		backend.autoUnlock = answer;
		const done = initialiseVault();
		await vi.waitFor(() => expect(backend.calls).toContain('vault_auto_unlock'));
		const gateWhileAsked = vault.gate;
		release();
		await done;
		return gateWhileAsked;
	}

	it.each([
		{
			name: 'no hint: nothing shown before the answer',
			hint: null,
			answer: false,
			during: 'checking',
			after: 'locked'
		},
		{
			name: 'stopped at the lock screen: shown at once, stays',
			hint: { lockScreen: true, masterPassword: true },
			answer: false,
			during: 'locked',
			after: 'locked'
		},
		{
			name: 'stopped at the lock screen, the key store opens it now',
			hint: { lockScreen: true, masterPassword: false },
			answer: true,
			during: 'locked',
			after: 'app'
		},
		{
			name: 'opened last time: waits for the answer',
			hint: { lockScreen: false, masterPassword: false },
			answer: false,
			during: 'checking',
			after: 'locked'
		},
		{ name: 'an altered hint is ignored', hint: { lockScreen: 'yes' }, answer: true, during: 'checking', after: 'app' }
	])('$name', async ({ hint, answer, during, after }) => {
		if (hint) kept.set('quorv-lock-hint', JSON.stringify(hint));
		expect(await startHeld(answer)).toBe(during);
		expect(vault.gate).toBe(after);
		expect(JSON.parse(kept.get('quorv-lock-hint') ?? 'null')?.lockScreen).toBe(after === 'locked');
	});

	it.each([
		{ name: 'still locked', state: {}, after: 'locked' },
		{ name: 'the identity is gone', state: { hasIdentity: false }, after: 'first-run' },
		{ name: 'already open (a reload)', state: { locked: false }, after: 'app' }
	])('the hint shows the lock screen before any answer; the answers decide: $name', async ({ state, after }) => {
		kept.set('quorv-lock-hint', JSON.stringify({ lockScreen: true, masterPassword: true }));
		Object.assign(backend, state, { autoUnlock: false });
		const done = initialiseVault();
		expect(vault.gate).toBe('locked');
		await done;
		expect(vault.gate).toBe(after);
	});

	it('a failing key store keeps its sentence on the early lock screen', async () => {
		kept.set('quorv-lock-hint', JSON.stringify({ lockScreen: true, masterPassword: true }));
		expect(await startHeld('No OS keychain available (x).')).toBe('locked');
		expect(vault.keychainError).toBe('No OS keychain available (x).');
		expect(JSON.parse(kept.get('quorv-lock-hint') ?? 'null')).toEqual({ lockScreen: true, masterPassword: true });
	});
});
