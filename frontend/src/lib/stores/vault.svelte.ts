// The page's mirror of the vault: identity, lock state, the list of vaults, the open vault and its
// items. Every operation goes through the typed wrappers and updates the mirror from the answers.
import * as api from '$lib/api/vault';
import type { VaultInfo } from '$lib/api/vault';
import { CommandError, errorText } from '$lib/ipc/errors';
import { translate } from '$lib/i18n/catalogue.svelte';
import { takeVaultSettings } from './settings.svelte';
import { afterSplash, readLockHint, rememberLockHint } from './lock-hint';

export const SECRET_CATEGORIES = ['password', 'ssh_key', 'api_token', 'certificate', 'note', 'custom'] as const;
export type SecretCategory = (typeof SECRET_CATEGORIES)[number];

/** A vault as the lists show it. */
export type VaultEntry = VaultInfo;

/** An item of the open vault; `updatedAt` in milliseconds. */
export interface SecretEntry {
	id: string;
	name: string;
	category: string;
	updatedAt: number;
}

/** What the window shows for the vault state. */
export type VaultGate = 'checking' | 'first-run' | 'locked' | 'app';

export const NO_ACTIVE_VAULT = 'No active vault';

/** Vaults whose name starts with "__" hold the application's own data and are never listed. */
export function isInternalVault(name: string): boolean {
	return name.length >= 2 && name.startsWith('__');
}

/** The category text the back end stores for a category of the item form ("custom" carries a label). */
export function categoryForBackend(category: string): string {
	return category === 'custom' ? 'custom:' : category;
}

/** The category of the item form for a stored category text. */
export function categoryOfStored(category: string): string {
	return category.startsWith('custom:') ? 'custom' : category;
}

export function categoryLabel(category: string): string {
	const known = categoryOfStored(category);
	return (SECRET_CATEGORIES as readonly string[]).includes(known) ? translate(`vault.category_${known}`) : category;
}

/** "3 days ago", "1 hour ago", "just now": always English, whole units of the largest unit that fits. */
export function ageText(updatedAtMs: number, nowMs: number = Date.now()): string {
	const minutes = Math.floor((nowMs - updatedAtMs) / 60_000);
	const units: [number, string][] = [
		[Math.floor(minutes / 1440), ' day'],
		[Math.floor(minutes / 60), ' hour'],
		[minutes, ' minute']
	];
	for (const [count, unit] of units) {
		if (count >= 1) return `${count}${unit}${count === 1 ? '' : 's'} ago`;
	}
	return 'just now';
}

class VaultStore {
	checked = $state(false);
	/** The back end offers no vault commands: the window works without the vault. */
	unavailable = $state(false);
	locked = $state(true);
	hasIdentity = $state(false);
	keychainError = $state<string | null>(null);
	held = $state(false);
	vaults = $state<Record<string, VaultEntry>>({});
	activeVaultId = $state<string | null>(null);
	secrets = $state<Record<string, SecretEntry>>({});
	userUuid = $state<string | null>(null);
	publicKey = $state<string | null>(null);

	vaultList = $derived(Object.values(this.vaults));
	secretList = $derived(Object.values(this.secrets));
	activeVault = $derived(this.activeVaultId ? (this.vaults[this.activeVaultId] ?? null) : null);
	gate = $derived<VaultGate>(
		!this.checked
			? 'checking'
			: this.unavailable
				? 'app'
				: !this.hasIdentity
					? 'first-run'
					: this.locked
						? 'locked'
						: 'app'
	);
}

export const vault = new VaultStore();

/** Back to the state of a page that has not asked the back end yet (tests, back-end reset). */
export function resetVaultStore(): void {
	Object.assign(vault, {
		checked: false,
		unavailable: false,
		locked: true,
		hasIdentity: false,
		keychainError: null,
		held: false,
		vaults: {},
		activeVaultId: null,
		secrets: {},
		userUuid: null,
		publicKey: null
	});
}

/** Asks the back end for the vault state, unlocking from the key store when it can. */
export async function initialiseVault(): Promise<void> {
	// When the last start stopped at the lock screen, it is in the page at once, before the splash
	// fades; the back end's answers below decide what stays.
	const hint = readLockHint();
	if (hint?.lockScreen && !vault.checked) Object.assign(vault, { hasIdentity: true, locked: true, checked: true });
	let hasIdentity: boolean;
	let locked: boolean;
	let held: boolean;
	try {
		[hasIdentity, locked, held] = await Promise.all([api.vaultHasIdentity(), api.vaultIsLocked(), api.vaultIsHeld()]);
	} catch (error) {
		if (error instanceof CommandError && error.unavailable) {
			vault.unavailable = true;
			vault.checked = true;
			return;
		}
		throw error;
	}
	vault.unavailable = false;
	vault.keychainError = null;
	vault.hasIdentity = hasIdentity;
	vault.locked = locked;
	vault.held = held;
	if (hasIdentity && locked && !held) {
		// When the last start stopped at the lock screen, it is shown now, and the automatic unlock
		// (a key derivation when no key store answers) is asked once it has been drawn; its answer
		// still opens the vault when it can.
		if (hint?.lockScreen) {
			vault.checked = true;
			await afterSplash();
		}
		let opened = false;
		try {
			opened = await api.vaultAutoUnlock();
			if (opened) vault.locked = false;
			else vault.keychainError = translate('session.keychain_error');
		} catch (error) {
			vault.keychainError = errorText(error);
		}
		rememberLockHint({ lockScreen: !opened });
	}
	if (hasIdentity && !vault.locked) await afterUnlock();
	vault.checked = true;
}

async function readIdentity(): Promise<void> {
	try {
		const [uuid, key] = await Promise.all([api.vaultGetUserUuid(), api.vaultGetPublicKey()]);
		vault.userUuid = uuid;
		vault.publicKey = key;
	} catch (error) {
		console.warn('Vault unlocked but identity metadata is unavailable:', error);
	}
}

async function afterUnlock(): Promise<void> {
	vault.held = false;
	vault.locked = false;
	vault.hasIdentity = true;
	vault.keychainError = null;
	await readIdentity();
	try {
		await refreshVaults();
	} catch (error) {
		console.warn('Vault unlocked but the vault list could not be read:', error);
	}
	await takeVaultSettings();
}

/** Reads the vault list again; the map is rebuilt from the answer. */
export async function refreshVaults(): Promise<void> {
	const list = await api.vaultList();
	const next: Record<string, VaultEntry> = {};
	for (const entry of list) if (!isInternalVault(entry.name)) next[entry.id] = entry;
	vault.vaults = next;
	if (vault.activeVaultId && !next[vault.activeVaultId]) clearActive();
}

/** Creates the identity; the password may be empty (then the key store alone opens it). */
export async function createIdentity(password: string): Promise<string> {
	const uuid = await api.vaultInitIdentity(password);
	await afterUnlock();
	vault.userUuid = uuid;
	return uuid;
}

/** Restores an identity from its backup key. */
export async function restoreIdentity(secretKey: string): Promise<string> {
	const uuid = await api.vaultImportIdentity(secretKey);
	await afterUnlock();
	vault.userUuid = uuid;
	return uuid;
}

async function unlockWith(attempt: () => Promise<boolean>): Promise<boolean> {
	const unlocked = await attempt();
	if (unlocked) await afterUnlock();
	return unlocked;
}

/** Unlocks with the master password; false (or the back end's rejection) when it does not open. */
export function unlockWithPassword(password: string): Promise<boolean> {
	return unlockWith(() => api.vaultUnlock(password));
}

export function unlockWithPlatform(): Promise<boolean> {
	const prompt = { title: translate('lock.title'), subtitle: 'Quorv', cancel: translate('common.cancel') };
	return unlockWith(() => api.vaultBiometricUnlock(prompt));
}

export function unlockWithSecurityKey(pin: string | null): Promise<boolean> {
	return unlockWith(() => api.vaultSecurityKeyUnlock(pin));
}

export function resumeVault(): Promise<boolean> {
	return unlockWith(() => api.vaultResume());
}

function clearActive(): void {
	vault.activeVaultId = null;
	vault.secrets = {};
}

export async function lockVault(): Promise<void> {
	await api.vaultLock();
	vault.locked = true;
	vault.held = true;
	clearActive();
}

async function loadSecrets(vaultId: string): Promise<void> {
	const list = await api.vaultSecretList(vaultId);
	const next: Record<string, SecretEntry> = {};
	for (const item of list) {
		next[item.id] = { id: item.id, name: item.name, category: item.category, updatedAt: item.updatedAt * 1000 };
	}
	if (vault.activeVaultId === vaultId) vault.secrets = next;
}

/**
 * Another device changed `vaultId` (the back end's "vault-synced", after it refreshed its copy):
 * the open vault's items are read again and the vault's count follows them. Other vaults are
 * read again when opened.
 */
export async function vaultSynced(vaultId: string): Promise<void> {
	if (vault.locked || vault.activeVaultId !== vaultId) return;
	await loadSecrets(vaultId);
	if (vault.activeVaultId === vaultId) setSecretCount(vaultId, Object.keys(vault.secrets).length);
}

/** Makes `vaultId` the open vault and loads its items; null closes the open vault. */
export async function openVault(vaultId: string | null): Promise<void> {
	if (vaultId === null) {
		clearActive();
		return;
	}
	if (vaultId !== vault.activeVaultId) {
		await api.vaultOpen(vaultId);
		await api.vaultUnlockVault(vaultId);
	}
	vault.activeVaultId = vaultId;
	vault.secrets = {};
	await loadSecrets(vaultId);
}

export async function createVault(
	name: string,
	type: 'private' | 'shared',
	syncUrl?: string | null,
	syncToken?: string | null
): Promise<VaultEntry> {
	const created = await api.vaultCreate(name, type, syncUrl, syncToken);
	vault.vaults = { ...vault.vaults, [created.id]: created };
	return created;
}

export async function deleteVault(vaultId: string): Promise<void> {
	await api.vaultDelete(vaultId);
	const next = { ...vault.vaults };
	delete next[vaultId];
	vault.vaults = next;
	if (vault.activeVaultId === vaultId) clearActive();
}

function activeId(): string {
	if (!vault.activeVaultId) throw new Error(NO_ACTIVE_VAULT);
	return vault.activeVaultId;
}

function setSecretCount(vaultId: string, count: number): void {
	const entry = vault.vaults[vaultId];
	if (entry) vault.vaults[vaultId] = { ...entry, secretCount: count };
}

export async function createSecret(name: string, category: string, value: string): Promise<string> {
	const id = activeId();
	const secretId = await api.vaultSecretCreate(id, name, categoryForBackend(category), value);
	await loadSecrets(id);
	setSecretCount(id, Object.keys(vault.secrets).length);
	return secretId;
}

export async function readSecret(secretId: string): Promise<string> {
	return api.vaultSecretRead(activeId(), secretId);
}

export async function updateSecret(secretId: string, value: string): Promise<void> {
	const id = activeId();
	await api.vaultSecretUpdate(id, secretId, value);
	await loadSecrets(id);
}

export async function deleteSecret(secretId: string): Promise<void> {
	const id = activeId();
	await api.vaultSecretDelete(id, secretId);
	const next = { ...vault.secrets };
	delete next[secretId];
	vault.secrets = next;
	setSecretCount(id, Object.keys(next).length);
}
