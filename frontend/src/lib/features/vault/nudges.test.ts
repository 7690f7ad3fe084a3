import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { VaultInfo } from '$lib/api/vault';

const hasMaster = vi.fn<() => Promise<boolean>>();
const duplicates = vi.fn<() => Promise<VaultInfo[][]>>();
vi.mock('$lib/api/credentials', () => ({ credentialHasMasterPassword: () => hasMaster() }));
vi.mock('$lib/api/vault', () => ({ vaultDuplicates: () => duplicates() }));

const { askForMasterPasswordOnce, defaultKept, mergeVictims, nudges, readDuplicates } = await import('./nudges.svelte');

const entry = (id: string, offline = false): VaultInfo => ({
	id,
	name: 'Team',
	vaultType: 'shared',
	memberCount: 2,
	secretCount: 1,
	lastSync: null,
	offline
});

describe('vault nudges', () => {
	beforeEach(() => {
		nudges.masterPassword = false;
		nudges.masterAsked = false;
		hasMaster.mockReset();
	});

	it('raises the master-password nudge only when none exists, and asks once per run', async () => {
		hasMaster.mockResolvedValue(false);
		await askForMasterPasswordOnce();
		await askForMasterPasswordOnce();
		expect(nudges.masterPassword).toBe(true);
		expect(hasMaster).toHaveBeenCalledTimes(1);
	});

	it.each([
		['a master password exists', () => hasMaster.mockResolvedValue(true)],
		['the question fails', () => hasMaster.mockRejectedValue(new Error('Vault is locked'))]
	])('leaves the nudge away when %s', async (_, arrange) => {
		arrange();
		await askForMasterPasswordOnce();
		expect(nudges.masterPassword).toBe(false);
	});

	it('keeps the first entry that can be contacted, else the first, and deletes the others', () => {
		expect(defaultKept([entry('a', true), entry('b'), entry('c')])).toBe('b');
		expect(defaultKept([entry('a', true), entry('b', true)])).toBe('a');
		expect(defaultKept([])).toBeNull();
		expect(mergeVictims([entry('a'), entry('b'), entry('c')], 'b')).toEqual(['a', 'c']);
	});

	it('ignores a failed duplicate read and groups of one entry', async () => {
		duplicates.mockResolvedValueOnce([[entry('a'), entry('b')], [entry('c')]]);
		await readDuplicates();
		expect(nudges.duplicates.map((g) => g.map((e) => e.id))).toEqual([['a', 'b']]);
		duplicates.mockRejectedValueOnce(new Error('no'));
		await readDuplicates();
		expect(nudges.duplicates).toEqual([]);
	});
});
