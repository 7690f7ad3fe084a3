import { describe, expect, it } from 'vitest';
import { TabStore } from './tabs.svelte';

const titles = (s: TabStore) => s.tabs.map((t) => t.title);
const active = (s: TabStore) => s.activeTab?.title;

describe('opening and closing tabs', () => {
	it('names untitled tabs by type with the first free number', () => {
		const s = new TabStore();
		s.openTab('local');
		const second = s.openTab('local');
		s.openTab('local');
		expect(titles(s)).toEqual(['Local', 'Local 2', 'Local 3']);
		s.closeTab(second);
		s.openTab('local');
		expect(titles(s)).toEqual(['Local', 'Local 3', 'Local 2']);
		s.openTab('rdp');
		expect(active(s)).toBe('RDP');
	});

	it('activates the new last tab when the active last tab closes, and leaves it alone otherwise', () => {
		const s = new TabStore();
		const a = s.openTab('local');
		s.openTab('local');
		const c = s.openTab('local');
		s.closeTab(a);
		expect(active(s)).toBe('Local 3');
		s.closeTab(c);
		expect(active(s)).toBe('Local 2');
	});

	it('ends the split when one of its panes closes and activates the other pane', () => {
		const s = new TabStore();
		const a = s.openTab('local');
		const b = s.openTab('local');
		s.openTab('local');
		s.activate(a);
		s.splitTab(b, 'right');
		expect(s.split).toMatchObject({ first: a, second: b, direction: 'right', ratio: 0.5 });
		s.closeTab(b);
		expect(s.split).toBeNull();
		expect(s.activeTab?.id).toBe(a);
	});

	it('splits a lone tab with a new local tab', () => {
		const s = new TabStore();
		const a = s.openTab('local');
		s.splitTab(a, 'down');
		expect(s.tabs).toHaveLength(2);
		expect(s.split).toMatchObject({ first: a, direction: 'down' });
	});

	it('moves a tab: after its own place it lands one earlier', () => {
		const s = new TabStore();
		const a = s.openTab('local');
		s.openTab('local');
		s.openTab('local');
		s.moveTab(a, 2);
		expect(titles(s)).toEqual(['Local 2', 'Local', 'Local 3']);
	});
});

describe('groups', () => {
	it('folding the group of the active tab activates the first tab outside folded groups; activating unfolds', () => {
		const s = new TabStore();
		const a = s.openTab('local');
		const b = s.openTab('local');
		const c = s.openTab('local');
		const g = s.newGroup(a)!;
		s.addToGroup(b, g);
		s.activate(b);
		s.toggleGroup(g);
		expect(s.activeTab?.id).toBe(c);
		expect(s.isHidden(s.tabs[0])).toBe(true);
		s.activate(a);
		expect(s.groups[0].collapsed).toBe(false);
	});

	it('gives new groups the first unused colour, and removes emptied groups', () => {
		const s = new TabStore();
		const ids = Array.from({ length: 10 }, () => s.openTab('local'));
		ids.forEach((id) => s.newGroup(id));
		expect(s.groups.map((g) => g.color)).toEqual([
			'green',
			'purple',
			'orange',
			'cyan',
			'pink',
			'yellow',
			'red',
			'grey',
			'blue',
			'green'
		]);
		s.removeFromGroup(ids[0]);
		expect(s.groups).toHaveLength(9);
	});

	it('adding to a group moves the tab after the last member; renames ignore blanks', () => {
		const s = new TabStore();
		const a = s.openTab('local');
		s.openTab('local');
		const c = s.openTab('local');
		const g = s.newGroup(a, 'web')!;
		s.addToGroup(c, g);
		expect(titles(s)).toEqual(['Local', 'Local 3', 'Local 2']);
		s.renameGroup(g, '   ');
		s.renameGroup(g, ' api ');
		expect(s.groups[0].name).toBe('api');
	});

	it('closing a group closes its tabs', () => {
		const s = new TabStore();
		const a = s.openTab('local');
		const b = s.openTab('local');
		s.openTab('local');
		const g = s.newGroup(a)!;
		s.addToGroup(b, g);
		s.closeGroup(g);
		expect(titles(s)).toEqual(['Local 3']);
		expect(s.groups).toEqual([]);
	});
});

describe('default titles across a language switch', () => {
	it('retitles only the tabs still named with the default title, keeping their number', async () => {
		const { setLocale } = await import('$lib/i18n/catalogue.svelte');
		const s = new TabStore();
		s.openTab('local');
		s.openTab('local');
		s.openTab('local', { title: 'Local box' });
		s.openTab('local', { title: 'Local 2b' });
		s.openTab('ssh', { title: 'root@db' });
		s.openTab('rdp');
		const english = (key: string) => (key === 'tabs.local_title' ? 'Local' : key);
		try {
			await setLocale('de');
			s.retitleDefaults(english);
			expect(titles(s)).toEqual(['Lokal', 'Lokal 2', 'Local box', 'Local 2b', 'root@db', 'RDP']);
			s.openTab('local');
			expect(titles(s).at(-1)).toBe('Lokal 3');
		} finally {
			await setLocale('en');
		}
	});
});
