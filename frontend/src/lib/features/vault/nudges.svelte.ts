// The prompts the window raises by itself once the vault is open: the master-password nudge (once
// per run, when no master password exists) and the queue of duplicate shared-vault entries.
import { credentialHasMasterPassword } from '$lib/api/credentials';
import { vaultDuplicates, type VaultInfo } from '$lib/api/vault';

class Nudges {
	masterPassword = $state(false);
	masterAsked = false;
	duplicates = $state<VaultInfo[][]>([]);
}

export const nudges = new Nudges();

/** Asks once per run whether a master password exists; raises the nudge when it does not. */
export async function askForMasterPasswordOnce(): Promise<void> {
	if (nudges.masterAsked) return;
	nudges.masterAsked = true;
	try {
		if (!(await credentialHasMasterPassword())) nudges.masterPassword = true;
	} catch {
		// Without an answer the nudge stays away; it asks again in the next run.
	}
}

/** Reads the groups of duplicate entries again (after every unlock); failures are ignored. */
export async function readDuplicates(): Promise<void> {
	try {
		const groups = await vaultDuplicates();
		nudges.duplicates = Array.isArray(groups) ? groups.filter((g) => Array.isArray(g) && g.length > 1) : [];
	} catch {
		nudges.duplicates = [];
	}
}

/** The entry a merge keeps by default: the first that can be contacted, else the first. */
export function defaultKept(group: readonly VaultInfo[]): string | null {
	return (group.find((entry) => !entry.offline) ?? group[0])?.id ?? null;
}

/** The entries a merge deletes: every entry of the group but the kept one. */
export function mergeVictims(group: readonly VaultInfo[], keptId: string): string[] {
	return group.filter((entry) => entry.id !== keptId).map((entry) => entry.id);
}
