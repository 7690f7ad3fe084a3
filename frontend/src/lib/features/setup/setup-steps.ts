// The rules of the first-run wizard: its steps, the state of each progress dot, what the storage
// choice keeps for the Sync settings page and the summary of the last step.
import type { MarketplaceEntryInput } from '$lib/api/generated/contract';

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

/** A marketplace entry as the plugins step shows it; entries without a name are left out. */
export interface PluginOffer {
	name: string;
	description: string;
	// The entry as the feed gave it; the back end reads it by the feed's rules.
	entry: MarketplaceEntryInput;
}

export function pluginOffers(answer: unknown): PluginOffer[] {
	const list = Array.isArray(answer)
		? answer
		: answer && typeof answer === 'object' && Array.isArray((answer as { plugins?: unknown }).plugins)
			? (answer as { plugins: unknown[] }).plugins
			: [];
	const offers: PluginOffer[] = [];
	for (const item of list) {
		if (!item || typeof item !== 'object') continue;
		const { name, description } = item as { name?: unknown; description?: unknown };
		if (typeof name !== 'string' || !name) continue;
		offers.push({
			name,
			description: typeof description === 'string' ? description : '',
			entry: item as MarketplaceEntryInput
		});
	}
	return offers;
}
