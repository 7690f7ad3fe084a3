// The shared tab store: open tabs, tab groups and the split of the work area. What differs between
// kinds of tab is in their registry entries ($lib/tabs/kinds).
import { sshDisconnect } from '$lib/api/ssh';
import { onLocaleSwitch, translate } from '$lib/i18n/catalogue.svelte';
import { given, type TabBase } from '$lib/tabs/kind';
import { kindOf, type OpenTabOptions, type Tab, type TabType } from '$lib/tabs/kinds';
import type { SshTab } from '$lib/tabs/kinds/ssh';

export type { LinkState } from '$lib/tabs/kind';
export type { LocalCommand } from '$lib/tabs/kinds/local';
export type { OpenTabOptions, Tab, TabType } from '$lib/tabs/kinds';

/** The fields `update` changes: the title of any tab, the connection state of an SSH tab. */
export type TabUpdate = Partial<Pick<TabBase, 'title' | 'link'> & Pick<SshTab, 'connectionId' | 'sshConnectParams'>>;

export const GROUP_COLORS = ['green', 'purple', 'orange', 'cyan', 'pink', 'yellow', 'red', 'grey', 'blue'] as const;
export type GroupColor = (typeof GROUP_COLORS)[number];

export const GROUP_COLOR_VALUES: Record<GroupColor, string> = {
	blue: '#3b82f6',
	green: '#22c55e',
	yellow: '#eab308',
	red: '#ef4444',
	purple: '#a855f7',
	cyan: '#06b6d4',
	orange: '#f97316',
	pink: '#ec4899',
	grey: '#9ca3af'
};

export interface TabGroup {
	id: string;
	name: string;
	color: GroupColor;
	collapsed: boolean;
}

export type SplitDirection = 'right' | 'down';

export interface Split {
	first: string;
	second: string;
	direction: SplitDirection;
	ratio: number;
}

export function clampRatio(ratio: number): number {
	return Number.isFinite(ratio) ? Math.min(0.8, Math.max(0.2, ratio)) : 0.5;
}

export class TabStore {
	tabs = $state<Tab[]>([]);
	groups = $state<TabGroup[]>([]);
	split = $state<Split | null>(null);
	draggedTabId = $state<string | null>(null);
	/** Tabs whose local terminal was started on the back end; each is started once. */
	private readonly started = new Set<string>();

	get activeTab(): Tab | undefined {
		return this.tabs.find((t) => t.active);
	}

	private freeTitle(base: string): string {
		const taken = new Set(this.tabs.map((t) => t.title));
		if (!taken.has(base)) return base;
		for (let n = 2; ; n += 1) if (!taken.has(`${base} ${n}`)) return `${base} ${n}`;
	}

	/**
	 * After a language switch: every tab still titled with its kind's default title in the previous
	 * language (numbered or not, "Local 2") takes the new language's title with the same number.
	 */
	retitleDefaults(previous: (key: string) => string): void {
		for (const tab of this.tabs) {
			const key = kindOf(tab.type).titleKey;
			if (!key) continue;
			const before = previous(key);
			const after = translate(key);
			if (before === after) continue;
			if (tab.title === before) tab.title = after;
			else if (tab.title.startsWith(`${before} `) && /^\d+$/.test(tab.title.slice(before.length + 1)))
				tab.title = after + tab.title.slice(before.length);
		}
	}

	/** Moves the split pane of the previously active tab to `id` when `id` is not in the split. */
	private followActivation(id: string): void {
		const split = this.split;
		if (!split || split.first === id || split.second === id) return;
		const previous = this.activeTab?.id;
		if (previous === split.first) split.first = id;
		else if (previous === split.second) split.second = id;
	}

	private setOnlyActive(id: string): void {
		for (const tab of this.tabs) tab.active = tab.id === id;
	}

	openTab<K extends TabType>(type: K, options: OpenTabOptions<K> = {} as OpenTabOptions<K>): string {
		const id = crypto.randomUUID();
		const kind = kindOf(type);
		const { title, sessionName, detectedOs } = options;
		this.followActivation(id);
		for (const tab of this.tabs) tab.active = false;
		this.tabs.push({
			id,
			title: title || this.freeTitle(kind.title),
			active: true,
			...given({ sessionName, detectedOs }),
			...kind.open(id, options)
		} as Tab);
		return id;
	}

	closeTab(id: string): void {
		const at = this.tabs.findIndex((t) => t.id === id);
		if (at < 0) return;
		const tab = this.tabs[at];
		const started = this.started.delete(id);
		this.tabs.splice(at, 1);
		kindOf(tab.type).close(tab, { started, release: (connectionId) => this.release(connectionId) });
		const split = this.split;
		if (split && (split.first === id || split.second === id)) {
			const other = split.first === id ? split.second : split.first;
			this.split = null;
			if (this.tabs.some((t) => t.id === other)) this.setOnlyActive(other);
		} else if (tab.active && this.tabs.length > 0) {
			this.setOnlyActive(this.tabs[Math.min(at, this.tabs.length - 1)].id);
		}
		this.pruneGroups();
	}

	/** Records that the local terminal of tab `id` is being started; false when it already was. */
	markStarted(id: string): boolean {
		if (this.started.has(id) || !this.tabs.some((t) => t.id === id)) return false;
		this.started.add(id);
		return true;
	}

	activate(id: string): void {
		const tab = this.tabs.find((t) => t.id === id);
		if (!tab) return;
		const group = tab.groupId ? this.groups.find((g) => g.id === tab.groupId) : undefined;
		if (group?.collapsed) group.collapsed = false;
		this.followActivation(id);
		this.setOnlyActive(id);
	}

	/** Activates the next (+1) or previous (-1) tab, wrapping; nothing with fewer than two tabs. */
	cycle(direction: 1 | -1): void {
		if (this.tabs.length < 2) return;
		const at = this.tabs.findIndex((t) => t.active);
		const next = (at + direction + this.tabs.length) % this.tabs.length;
		this.activate(this.tabs[next].id);
	}

	/** Changes a tab's fields; a connection id it no longer holds is let go (see `release`). */
	update(id: string, fields: TabUpdate): void {
		const tab = this.tabs.find((t) => t.id === id);
		if (!tab) return;
		const before = connectionOf(tab);
		Object.assign(tab, fields);
		if (before !== connectionOf(tab)) this.release(before);
	}

	/** Ends the SSH connection `connectionId` on the back end once no tab holds it any more. */
	private release(connectionId: string | undefined): void {
		if (!connectionId || this.tabs.some((t) => connectionOf(t) === connectionId)) return;
		sshDisconnect(connectionId).catch((error) => console.warn(`Failed to disconnect SSH ${connectionId}:`, error));
	}

	setDetectedOs(connectionId: string, os: string): void {
		for (const tab of this.tabs) if (connectionOf(tab) === connectionId) tab.detectedOs = os;
	}

	moveTab(id: string, position: number): void {
		const at = this.tabs.findIndex((t) => t.id === id);
		if (at < 0) return;
		const [tab] = this.tabs.splice(at, 1);
		this.tabs.splice(at < position ? position - 1 : position, 0, tab);
	}

	newGroup(tabId: string, name?: string): string | null {
		const tab = this.tabs.find((t) => t.id === tabId);
		if (!tab) return null;
		tab.groupId = undefined;
		this.pruneGroups();
		const used = new Set(this.groups.map((g) => g.color));
		const color = GROUP_COLORS.find((c) => !used.has(c)) ?? GROUP_COLORS[this.groups.length % GROUP_COLORS.length];
		const id = crypto.randomUUID();
		this.groups.push({ id, name: name || tab.sessionName || tab.title, color, collapsed: false });
		tab.groupId = id;
		return id;
	}

	private moveAfterGroup(tabId: string, groupId: string): void {
		const members = this.tabs.filter((t) => t.groupId === groupId && t.id !== tabId);
		if (members.length === 0) return;
		const last = members[members.length - 1];
		const from = this.tabs.findIndex((t) => t.id === tabId);
		const [tab] = this.tabs.splice(from, 1);
		this.tabs.splice(this.tabs.indexOf(last) + 1, 0, tab);
	}

	addToGroup(tabId: string, groupId: string): void {
		const tab = this.tabs.find((t) => t.id === tabId);
		if (!tab || !this.groups.some((g) => g.id === groupId) || tab.groupId === groupId) return;
		tab.groupId = groupId;
		this.moveAfterGroup(tabId, groupId);
		this.pruneGroups();
	}

	removeFromGroup(tabId: string): void {
		const tab = this.tabs.find((t) => t.id === tabId);
		if (!tab?.groupId) return;
		const groupId = tab.groupId;
		tab.groupId = undefined;
		this.moveAfterGroup(tabId, groupId);
		this.pruneGroups();
	}

	renameGroup(groupId: string, name: string): void {
		const group = this.groups.find((g) => g.id === groupId);
		if (group && name.trim()) group.name = name.trim();
	}

	setGroupColor(groupId: string, color: GroupColor): void {
		const group = this.groups.find((g) => g.id === groupId);
		if (group) group.color = color;
	}

	toggleGroup(groupId: string): void {
		const group = this.groups.find((g) => g.id === groupId);
		if (!group) return;
		group.collapsed = !group.collapsed;
		if (!group.collapsed || this.activeTab?.groupId !== groupId) return;
		const folded = new Set(this.groups.filter((g) => g.collapsed).map((g) => g.id));
		const next = this.tabs.find((t) => !t.groupId || !folded.has(t.groupId));
		if (next) this.setOnlyActive(next.id);
	}

	ungroup(groupId: string): void {
		for (const tab of this.tabs) if (tab.groupId === groupId) tab.groupId = undefined;
		this.groups = this.groups.filter((g) => g.id !== groupId);
	}

	closeGroup(groupId: string): void {
		for (const tab of this.tabs.filter((t) => t.groupId === groupId)) this.closeTab(tab.id);
		this.groups = this.groups.filter((g) => g.id !== groupId);
	}

	isHidden(tab: Tab): boolean {
		return !!tab.groupId && !!this.groups.find((g) => g.id === tab.groupId)?.collapsed;
	}

	/** Splits `tabId` beside its partner (see the tab bar's context menu). */
	splitTab(tabId: string, direction: SplitDirection): void {
		const at = this.tabs.findIndex((t) => t.id === tabId);
		if (at < 0) return;
		const active = this.activeTab;
		let partner: Tab | undefined;
		if (active && active.id !== tabId) partner = active;
		else partner = this.tabs[at + 1] ?? this.tabs[at - 1];
		const ratio = clampRatio(this.split?.ratio ?? 0.5);
		if (partner) {
			this.split = { first: partner.id, second: tabId, direction, ratio };
			this.setOnlyActive(tabId);
			return;
		}
		this.split = null;
		const fresh = this.openTab('local');
		this.split = { first: tabId, second: fresh, direction, ratio };
	}

	unsplit(): void {
		this.split = null;
	}

	private pruneGroups(): void {
		const used = new Set(this.tabs.map((t) => t.groupId).filter(Boolean));
		if (this.groups.some((g) => !used.has(g.id))) this.groups = this.groups.filter((g) => used.has(g.id));
	}
}

/** The SSH connection a tab holds (none for other kinds). */
export function connectionOf(tab: Tab | undefined): string | undefined {
	return tab && 'connectionId' in tab ? tab.connectionId : undefined;
}

export const tabStore = new TabStore();
onLocaleSwitch((previous) => tabStore.retitleDefaults(previous));
