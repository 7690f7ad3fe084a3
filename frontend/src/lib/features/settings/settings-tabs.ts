// The settings dialog's tabs in their order, and the "new" badges of features the user has not
// looked at yet.
import { FEATURES, type FeatureNotice } from '$lib/stores/settings-record';

export const SETTINGS_TABS = [
	{ id: 'general', key: 'settings.general' },
	{ id: 'appearance', key: 'settings.appearance' },
	{ id: 'security', key: 'settings.security' },
	{ id: 'pwmanagers', key: 'settings.password_managers' },
	{ id: 'ai', key: 'settings.ai' },
	{ id: 'mcp', key: 'settings.mcp' },
	{ id: 'devops', key: 'settings.devops' },
	{ id: 'databases', key: 'settings.databases' },
	{ id: 'sync', key: 'settings.sync' },
	{ id: 'backup', key: 'settings.backup' },
	{ id: 'plugins', key: 'settings.plugins' },
	{ id: 'sharing', key: 'settings.sharing' }
] as const;

export type SettingsTabId = (typeof SETTINGS_TABS)[number]['id'];

/** The tabs in their order, keeping only those whose page this build has. */
export function shownTabs(built: ReadonlySet<string>) {
	return SETTINGS_TABS.filter((tab) => built.has(tab.id));
}

/** Features not yet seen whose "new" badge sits on `tab`, newest first. */
export function unseenOnTab(tab: string, seen: readonly string[], features = FEATURES): FeatureNotice[] {
	return features.filter((f) => f.surface.kind === 'settings' && f.surface.tab === tab && !seen.includes(f.id));
}

/** The badge of a tab: null without unseen features, else the first one's version. */
export function tabBadge(tab: string, seen: readonly string[], features = FEATURES): { since: string } | null {
	const unseen = unseenOnTab(tab, seen, features);
	return unseen.length ? { since: unseen[0].since } : null;
}

/** Whether the title bar's settings button shows its dot: any settings feature unseen. */
export function settingsDot(seen: readonly string[], features = FEATURES): boolean {
	return features.some((f) => f.surface.kind === 'settings' && !seen.includes(f.id));
}
