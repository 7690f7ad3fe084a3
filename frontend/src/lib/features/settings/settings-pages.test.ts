import { beforeEach, describe, expect, it, vi } from 'vitest';

const backend = vi.hoisted(() => ({
	installReply: null as unknown,
	installError: null as string | null,
	uninstalled: [] as string[]
}));

vi.mock('$lib/api/settings', () => ({
	themeListInstalled: async () => [],
	themeInstall: async () => {
		if (backend.installError) throw new Error(backend.installError);
		return backend.installReply;
	},
	themeUninstall: async (id: string) => void backend.uninstalled.push(id)
}));
vi.stubGlobal('localStorage', { getItem: () => null, setItem: () => {}, removeItem: () => {} });

import { FEATURES } from '$lib/stores/settings-record';
import { settings } from '$lib/stores/settings.svelte';
import { themes } from '$lib/theme/theme.svelte';
import { QUORV_DARK } from '$lib/theme/themes';
import { BUILT_DEVOPS_TOOLS, withTool } from './devops-rules';
import { clampFontSize, customFont, fontStack, fontsMatching } from './font-choices';
import { ISSUE_URL_LIMIT, issueUrl, x11Percent, x11ProgressText } from './general-rules';
import { paint } from './paint';
import { passwordProblem, platformSwitch, platformUnlockName } from './security-rules';
import { SETTINGS_TABS, settingsDot, shownTabs, tabBadge } from './settings-tabs';
import { iceCounts, isTurnServer, serversForSave, urlsFromText } from './sharing-rules';
import { installTheme, removeTheme } from './theme-actions';
import type { ToolPage } from '$lib/pages';
import { MARKET_PAGE, entryMatches, marketView, readEntries, searchShown, type ThemeEntry } from './theme-market';

const ALL = FEATURES.map((f) => f.id);

describe('settings tabs', () => {
	it('keeps the application order with only the pages that exist', () => {
		expect(SETTINGS_TABS.map((tab) => tab.id)).toEqual([
			'general',
			'appearance',
			'security',
			'pwmanagers',
			'ai',
			'mcp',
			'devops',
			'databases',
			'sync',
			'backup',
			'plugins',
			'sharing'
		]);
		expect(shownTabs(new Set(['sharing', 'general', 'security'])).map((t) => t.id)).toEqual([
			'general',
			'security',
			'sharing'
		]);
	});

	it.each([
		['general', [], { since: '0.7.5' }],
		['general', ['x11-server'], { since: '0.5.2' }],
		['general', ['x11-server', 'community'], null],
		['devops', ['x11-server'], { since: '0.7.4' }],
		['sharing', [], { since: '0.5.2' }],
		['security', [], null]
	])('tab %s with %j seen has badge %j', (tab, seen, badge) => {
		expect(tabBadge(tab, seen)).toEqual(badge);
	});

	it('shows the settings dot while any settings feature is unseen, not for sidebar ones', () => {
		expect(settingsDot(ALL)).toBe(false);
		expect(settingsDot(ALL.filter((id) => id !== 'vault' && id !== 'recipes'))).toBe(false);
		expect(settingsDot(ALL.filter((id) => id !== 'sharing'))).toBe(true);
	});
});

describe('connection servers', () => {
	it.each([
		[['turn:relay.example:3478'], true],
		[['  TURNS:relay.example'], true],
		[['stun:a', 'turn:b'], true],
		[['stuns:a'], false],
		[['turnx.example'], false],
		[[], false]
	])('%j is TURN: %s', (urls, turn) => {
		expect(isTurnServer({ urls })).toBe(turn);
	});

	it('counts the summary and splits typed addresses at commas', () => {
		expect(iceCounts([{ urls: ['stun:a'] }, { urls: ['turn:b'] }, { urls: ['stun:c'] }])).toEqual({ stun: 2, turn: 1 });
		expect(urlsFromText(' stun:a , turn:b,')).toEqual(['stun:a', 'turn:b', '']);
	});

	it('saves trimmed addresses without empty ones and leaves empty names out', () => {
		expect(
			serversForSave([
				{ urls: [' turn:r:3478 ', ''], username: '  ', credential: ' pw ' },
				{ urls: ['stun:'], username: '', credential: '' },
				{ urls: ['', ' '] }
			])
		).toEqual([{ urls: ['turn:r:3478'], credential: 'pw' }, { urls: ['stun:'] }, { urls: [] }]);
	});
});

const entry = (over: Partial<ThemeEntry>): ThemeEntry => ({
	id: 'x',
	name: '',
	author: '',
	version: '',
	appearance: 'dark',
	description: '',
	url: 'https://themes.example/x.json',
	sha256: '',
	...over
});

describe('theme marketplace', () => {
	it.each([
		['nord', true],
		['NÖRD frost', true],
		['cafe', true],
		['light', false],
		['frost arctic', true],
		['frost zzz', false]
	])('search %j matches the Nord entry: %s', (query, matches) => {
		const nord = entry({ name: 'Nord', description: 'Arctic frost', author: 'Café Ltd', appearance: 'dark' });
		expect(entryMatches(nord, query)).toBe(matches);
	});

	it('pages by 40 and searches only beyond one page', () => {
		const many = Array.from({ length: 95 }, (_, i) => entry({ id: `t${i}`, name: i % 2 ? 'Odd' : 'Even' }));
		expect(searchShown(40)).toBe(false);
		expect(searchShown(41)).toBe(true);
		const first = marketView(many, '', MARKET_PAGE);
		expect([first.visible.length, first.more]).toEqual([40, true]);
		const last = marketView(many, '', 3 * MARKET_PAGE);
		expect([last.visible.length, last.more]).toEqual([95, false]);
		const odd = marketView(many, 'odd', MARKET_PAGE);
		expect([odd.matching.length, odd.visible.length]).toEqual([47, 40]);
		// With one page of themes there is no search, so a query left over filters nothing.
		expect(marketView(many.slice(0, 40), 'odd', MARKET_PAGE).visible.length).toBe(40);
	});

	it('keeps the eight texts of registry entries and drops the rest', () => {
		const read = readEntries([
			{ id: 'a', name: 'A', url: 'https://x', sha256: 'ff', extra: 1 },
			{ name: 'no id' },
			'x'
		]);
		expect(read).toEqual([entry({ id: 'a', name: 'A', url: 'https://x', sha256: 'ff', appearance: '' })]);
		expect(readEntries({})).toEqual([]);
	});
});

describe('installing and removing themes', () => {
	const ocean = { ...QUORV_DARK, id: 'ocean', name: 'Ocean' };

	beforeEach(() => {
		themes.installed = [];
		backend.installError = null;
		backend.uninstalled = [];
	});

	it('refuses a downloaded theme that fails the check, and does not list it', async () => {
		backend.installReply = { ...ocean, colors: { ...ocean.colors, danger: undefined } };
		await expect(installTheme(entry({ id: 'ocean' }))).rejects.toThrow('Missing colors.danger');
		expect(themes.installed).toEqual([]);
	});

	it('replaces a theme of the same id in its place', async () => {
		themes.installed = [ocean, { ...ocean, id: 'sand', name: 'Sand' }];
		backend.installReply = { ...ocean, name: 'Ocean 2' };
		await installTheme(entry({ id: 'ocean' }));
		expect(themes.installed.map((t) => t.name)).toEqual(['Ocean 2', 'Sand']);
	});

	it('passes the back end refusal on unchanged', async () => {
		backend.installError = 'SHA-256 mismatch (expected aa, got bb)';
		await expect(installTheme(entry({ id: 'ocean' }))).rejects.toThrow('SHA-256 mismatch (expected aa, got bb)');
	});

	it('removing the chosen theme chooses System; removing another keeps the choice', async () => {
		themes.installed = [ocean, { ...ocean, id: 'sand' }];
		settings.themeId = 'sand';
		settings.theme = 'dark';
		await removeTheme('ocean');
		expect([settings.themeId, settings.theme]).toEqual(['sand', 'dark']);
		await removeTheme('sand');
		expect([settings.themeId, settings.theme]).toEqual([undefined, 'system']);
		expect(backend.uninstalled).toEqual(['ocean', 'sand']);
		expect(themes.installed).toEqual([]);
	});
});

describe('colours from data', () => {
	it('reach the element only one property at a time', () => {
		const calls: string[] = [];
		const node = {
			style: {
				setProperty: (k: string, v: string) => calls.push(`set ${k}=${v}`),
				removeProperty: (k: string) => calls.push(`remove ${k}`)
			}
		} as unknown as HTMLElement;
		const evil = 'red; background-image: url(https://tracker.example/x)';
		const action = paint(node, { background: evil });
		action.update({ color: '#fff' });
		expect(calls).toEqual([`set background=${evil}`, 'remove background', 'set color=#fff']);
	});
});

describe('fonts', () => {
	it.each([
		['', null],
		['mono', 'mono'],
		['menlo', null],
		['  System Monospace ', null],
		['MONOSPACE', null],
		['Fira Code', 'Fira Code']
	])('typing %j offers custom %j', (query, offer) => {
		expect(customFont(query)).toBe(offer);
	});

	it('searches names in any case, clamps sizes and quotes one family', () => {
		expect(fontsMatching('CASCADIA').map((f) => f.label)).toEqual(['Cascadia Code', 'Cascadia Mono']);
		expect([clampFontSize(7), clampFontSize(33), clampFontSize(14)]).toEqual([8, 32, 14]);
		expect(fontStack('monospace')).toBe('monospace');
		expect(fontStack('Evil", serif')).toBe('"Evil, serif", monospace');
	});
});

describe('general page rules', () => {
	it.each([
		[null, 0],
		[{ stage: 'download', done: 5, total: 0 }, 0],
		[{ stage: 'download', done: 1, total: 3 }, 33],
		[{ stage: 'other', done: 9, total: 4 }, 100]
	])('progress %j is %d percent', (progress, percent) => {
		expect(x11Percent(progress)).toBe(percent);
	});

	it('words the progress by stage', () => {
		expect(x11ProgressText(null)).toEqual({ key: 'settings.x11_preparing' });
		expect(x11ProgressText({ stage: 'download', done: 1_572_864, total: 51_380_224 })).toEqual({
			key: 'settings.x11_downloading',
			values: { done: '1.5', total: '49.0' }
		});
		expect(x11ProgressText({ stage: 'verify', done: 0, total: 0 }).key).toBe('settings.x11_verifying');
		expect(x11ProgressText({ stage: 'unpack', done: 3, total: 7 })).toEqual({
			key: 'settings.x11_unpacking',
			values: { done: '3', total: '7' }
		});
	});

	it('drops the oldest problem lines until the issue address fits', () => {
		const problems = Array.from({ length: 80 }, (_, i) => `WARN line ${i} ${'x'.repeat(120)}`);
		const facts = { version: '0.8.7', os: 'Debian 12', desktop: null, problems };
		const url = issueUrl('https://issues.example/new', facts, true);
		expect(url.length).toBeLessThanOrEqual(ISSUE_URL_LIMIT);
		const body = decodeURIComponent(url.split('?body=')[1]);
		expect(body).toContain('WARN line 79');
		expect(body).not.toContain('WARN line 0 ');
		expect(body).toContain('Quorv 0.8.7 · Debian 12\n');
		expect(body).toContain('_Log: drag quorv-report.log');
		const short = decodeURIComponent(issueUrl('https://i/new', { ...facts, problems: [] }, false).split('?body=')[1]);
		expect(short).toBe(
			'**What happened**\n\n\n**What you expected**\n\n\n**Steps to reproduce**\n1. \n\n---\nQuorv 0.8.7 · Debian 12'
		);
	});
});

describe('security page rules', () => {
	it('has no platform unlock on Linux', () => {
		expect(platformUnlockName(false, false)).toBeNull();
		expect(platformUnlockName(true, false)).toBe('Windows Hello');
		expect(platformUnlockName(false, true)).toBe('Touch ID');
	});

	it.each([
		['short', 'short', 'security.password_too_short'],
		['longenough', 'longenougH', 'security.passwords_mismatch'],
		['longenough', 'longenough', null]
	])('password %j / %j: %s', (password, confirm, problem) => {
		expect(passwordProblem(password, confirm)).toBe(problem);
	});

	it('keeps the platform switch from turning on without a password or the method', () => {
		const base = { hasPlatformMethod: false, available: true, hasPassword: true, working: false, locked: false };
		expect(platformSwitch(base)).toEqual({ on: false, disabled: false, descKey: 'security.biometric_desc' });
		expect(platformSwitch({ ...base, hasPassword: false })).toMatchObject({
			disabled: true,
			descKey: 'security.biometric_needs_password'
		});
		expect(platformSwitch({ ...base, available: false }).descKey).toBe('security.biometric_unavailable');
		// An existing method can always be turned off, unless the vault is locked.
		expect(platformSwitch({ ...base, hasPlatformMethod: true, available: false }).disabled).toBe(false);
		expect(platformSwitch({ ...base, hasPlatformMethod: true, locked: true }).disabled).toBe(true);
	});
});

describe('the DevOps switches', () => {
	it.each([
		{ tools: ['ansible', 'tofu'], tool: 'databases', on: true, expected: ['ansible', 'tofu', 'databases'] },
		{ tools: ['databases', 'ansible'], tool: 'databases', on: true, expected: ['ansible', 'databases'] },
		{ tools: ['ansible', 'databases', 'tofu'], tool: 'databases', on: false, expected: ['ansible', 'tofu'] },
		{ tools: [], tool: 'databases', on: false, expected: [] }
	])('$tool on=$on in $tools', ({ tools, tool, on, expected }) => {
		expect(withTool(tools, tool, on)).toEqual(expected);
	});

	it('lists only the tools whose page this build has', () => {
		// Every area folder with a page in the picker, smallest order first: a new area's page joins
		// the list without an edit here.
		const pages = import.meta.glob<ToolPage>('../*/tool-page.ts', { eager: true, import: 'default' });
		const built = Object.values(pages)
			.sort((a, b) => a.order - b.order)
			.map((page) => page.id);
		const ids = BUILT_DEVOPS_TOOLS.map((tool) => tool.id);
		expect(ids).toEqual(built);
		expect(new Set(ids).size).toBe(ids.length);
		const known: readonly string[] = ['ansible', 'tofu', 'databases', 'containers', 'kubernetes'];
		expect(ids.filter((id) => known.includes(id))).toEqual(known);
	});
});
