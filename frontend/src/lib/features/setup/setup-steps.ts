// The rules of the first-run wizard: its steps, the state of each progress dot, what the storage
// choice keeps for the Sync settings page and the summary of the last step.
import { offerState, type MarketEntry, type OfferState } from '$lib/features/plugins/plugin-rules';

export const SETUP_STEPS = ['personalize', 'plugins', 'storage', 'complete'] as const;
export type SetupStep = (typeof SETUP_STEPS)[number];
export type StorageMode = 'local' | 'cloud';
export type DotState = 'done' | 'current' | 'todo';

export function dotStates(current: number): DotState[] {
	return SETUP_STEPS.map((_, i) => (i < current ? 'done' : i === current ? 'current' : 'todo'));
}

/** The pending cloud account the storage step leaves for the Sync page; empty texts are not kept. */
export function pendingCloudAccount(
	mode: StorageMode | null,
	org: string,
	token: string
): { org?: string; token?: string } {
	if (mode !== 'cloud') return {};
	const pending: { org?: string; token?: string } = {};
	if (org.trim()) pending.org = org.trim();
	if (token.trim()) pending.token = token.trim();
	return pending;
}

/** "English" for en, the code itself for any other language. */
export function languageSummary(code: string): string {
	return code === 'en' ? 'English' : code;
}

/** "Turso cloud sync (org)" with a pending organisation, "Turso cloud sync" without, else "Local only". */
export function storageSummary(mode: StorageMode | null, org: string, cloudLabel: string, localLabel: string): string {
	if (mode !== 'cloud') return localLabel;
	return org.trim() ? `${cloudLabel} (${org.trim()})` : cloudLabel;
}

/** A registry entry as the plugins step shows it, with its button's state from the installed
 * versions (by plugin id), read by the marketplace's own rules. */
export interface PluginOffer {
	entry: MarketEntry;
	state: OfferState;
}

export function pluginOffers(entries: readonly MarketEntry[], installed: ReadonlyMap<string, string>): PluginOffer[] {
	return entries.map((entry) => ({ entry, state: offerState(entry.version, installed.get(entry.id)) }));
}
