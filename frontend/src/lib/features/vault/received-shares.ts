// Rules of the "Shared with you" list: where an accepted item may go and how its sender is named.
import type { ReceivedShare, VaultInfo } from '$lib/api/vault';

/** The vaults a received item can be taken into: reachable ones other than the one holding the share. */
export function targetVaults(vaults: VaultInfo[], share: Pick<ReceivedShare, 'vaultId'>): VaultInfo[] {
	return vaults
		.filter((v) => v.id !== share.vaultId && !v.offline)
		.sort(
			(a, b) => Number(a.vaultType === 'shared') - Number(b.vaultType === 'shared') || a.name.localeCompare(b.name)
		);
}

/** The first block of the sender's user id, enough to tell senders apart in a narrow row. */
export function sharerLabel(uuid: string): string {
	return uuid.split('-')[0] || uuid;
}
