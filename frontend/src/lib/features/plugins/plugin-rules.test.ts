import { describe, expect, it } from 'vitest';
import type { PluginInfo, PluginManifest } from '$lib/api/generated/contract';
import {
	alertLevel,
	buttonVariant,
	compareVersions,
	declaredPermissions,
	drawable,
	grantAfterAnswer,
	headingSize,
	marketEntries,
	matchesEntry,
	newlyDiscovered,
	noticeLevel,
	noticeText,
	offerState,
	progressPercent,
	statusName,
	switchedOn,
	tableRows
} from './plugin-rules';

const manifest = (id: string, permissions: string[] = []): PluginManifest =>
	({
		id,
		name: id,
		version: '1.0.0',
		description: '',
		author: '',
		entry: 'init.lua',
		permissions,
		hooks: [],
		hook_timeout_ms: null
	}) as PluginManifest;
const info = (id: string, status: PluginInfo['status']): PluginInfo => ({
	manifest: manifest(id),
	status,
	grantedPermissions: [],
	hasUi: false
});

describe('panel elements', () => {
	it.each([
		[2, 'large'],
		[3, 'medium'],
		[1, 'small'],
		[4, 'small'],
		[0, 'small'],
		[undefined, 'small']
	])('a heading of level %j is drawn %s', (level, size) => {
		expect(headingSize(level)).toBe(size);
	});

	it.each([
		['primary', 'primary'],
		['danger', 'danger'],
		['', 'secondary'],
		['Primary', 'secondary'],
		['ghost', 'secondary']
	])('a button of variant %j has the %s style', (variant, style) => {
		expect(buttonVariant(variant)).toBe(style);
	});

	it.each([
		['info', 'info'],
		['', 'info'],
		['warning', 'warning'],
		['error', 'error'],
		['success', 'success'],
		['critical', null],
		['INFO', null]
	])('an alert of level %j has the style %j', (level, style) => {
		expect(alertLevel(level)).toBe(style);
	});

	it.each([
		[50, 50],
		[-5, 0],
		[140, 100],
		[0, 0],
		[100, 100],
		[12.5, 12.5],
		[null, 0],
		[Number.NaN, 0]
	])('a progress value of %j fills %j percent', (value, percent) => {
		expect(progressPercent(value)).toBe(percent);
	});

	it('draws known kinds in order and leaves out what is not an element', () => {
		const list = [
			{ type: 'text', content: 'a', muted: false },
			null,
			'text',
			{ type: 'Text', content: 'b' },
			{ content: 'no type' },
			{ type: 'divider' },
			{ type: 'row', children: [{ type: 'text', content: 'c', muted: false }] }
		];
		expect(drawable(list).map((e) => e.type)).toEqual(['text', 'divider', 'row']);
		expect(drawable({ type: 'text' })).toEqual([]);
		expect(drawable(undefined)).toEqual([]);
	});

	it('keeps markup in a plugin text as it is, for the view to show as text', () => {
		const [element] = drawable([{ type: 'text', content: '<img src=x onerror=alert(1)>', muted: false }]);
		expect(element).toEqual({ type: 'text', content: '<img src=x onerror=alert(1)>', muted: false });
	});

	it('fills short table rows and drops cells that are not text', () => {
		expect(tableRows(['a', 'b', 'c'], [['1', '2'], ['x', 3, 'z'], 'bad'])).toEqual([
			['1', '2', ''],
			['x', '', 'z'],
			['', '', '']
		]);
		expect(tableRows(['a'], null)).toEqual([]);
	});

	it.each([
		['error', 'error'],
		['warning', 'warning'],
		['info', 'info'],
		['success', 'info'],
		[undefined, 'info']
	])('a notice of level %j is a %s toast', (level, type) => {
		expect(noticeLevel(level)).toBe(type);
	});

	it.each([
		['hello', 'Hello: Backup done'],
		['nameless', 'nameless: Backup done'],
		['unlisted', 'unlisted: Backup done'],
		[undefined, '?: Backup done']
	])('a notice from %j names its sender: %j', (pluginId, text) => {
		const listed = [
			{ manifest: { ...manifest('hello'), name: 'Hello' } },
			{ manifest: { ...manifest('nameless'), name: '' } }
		];
		expect(noticeText({ pluginId, message: 'Backup done' }, listed)).toBe(text);
	});
});

describe('the plugin list', () => {
	it.each<[PluginInfo['status'], string, boolean]>([
		[{ status: 'Running' }, 'running', true],
		[{ status: 'Loaded' }, 'loaded', true],
		[{ status: 'Disabled' }, 'disabled', false],
		[{ status: 'Error', message: 'Load error: x' }, 'error', true],
		[{ status: 'Odd' } as unknown as PluginInfo['status'], 'unknown', true]
	])('%j shows as %s, switch on: %j', (status, name, on) => {
		expect(statusName(info('p', status))).toBe(name);
		expect(switchedOn(info('p', status))).toBe(on);
	});

	it('names the discovered plugins that are not listed', () => {
		const listed = [info('a', { status: 'Running' }), info('b', { status: 'Disabled' })];
		expect(
			newlyDiscovered([manifest('a'), manifest('c'), manifest('b'), manifest('d')], listed).map((m) => m.id)
		).toEqual(['c', 'd']);
	});

	it('grants what the manifest declares only when allowed, once each, unknown names left out', () => {
		const m = manifest('p', ['notify', 'ssh_exec', 'notify', 'root']);
		expect(declaredPermissions(m)).toEqual(['ssh_exec', 'notify']);
		expect(grantAfterAnswer(m, true)).toEqual(['ssh_exec', 'notify']);
		expect(grantAfterAnswer(m, false)).toEqual([]);
	});
});

describe('marketplace versions', () => {
	it.each([
		['1.2.0', '1.2.0-beta', 1],
		['1.10.0', '1.9.9', 1],
		['1.2', '1.2.0', 0],
		['1.2.0+build5', '1.2.0', 0],
		['1.2.0-beta', '1.2.0-alpha', 1],
		['1.2.0-beta', '1.2.0-beta', 0],
		['1.x.0', '1.0.0', 0],
		['0.9', '1.0', -1],
		['2.0.0-rc.1', '2.0.0', -1]
	])('%s against %s is %i', (a, b, order) => {
		expect(compareVersions(a, b)).toBe(order);
		expect(compareVersions(b, a)).toBe(-order || 0);
	});

	it.each([
		['1.1.0', undefined, 'install'],
		['1.1.0', '1.0.0', 'update'],
		['1.0.0', '1.0.0', 'installed'],
		['1.0.0', '1.1.0', 'installed']
	])('offered %s with %j installed: %s', (offered, installed, state) => {
		expect(offerState(offered, installed)).toBe(state);
	});

	it('reads feed entries defensively and searches name, description, author, id and keywords', () => {
		const entries = marketEntries({
			plugins: [
				{
					id: 'hello',
					name: 'Hello',
					version: '1.0.0',
					author: 'Ann',
					keywords: ['greeting'],
					permissions: ['notify']
				},
				{ id: 'nameless' },
				'junk'
			]
		});
		expect(entries.map((e) => e.id)).toEqual(['hello']);
		expect(entries[0].description).toBe('');
		for (const q of ['hel', 'ANN', 'greet', '']) expect(matchesEntry(entries[0], q)).toBe(true);
		expect(matchesEntry(entries[0], 'zzz')).toBe(false);
		expect(marketEntries([{ id: 'x', name: 'X' }])[0].keywords).toEqual([]);
	});
});
