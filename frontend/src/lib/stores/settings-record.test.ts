import { describe, expect, it } from 'vitest';
import {
	FEATURES,
	communityPromptDue,
	defaultSettings,
	readStoredSettings,
	sessionLogRequest,
	shouldAskBeforePaste,
	storedText,
	zoomStep
} from './settings-record';

describe('reading the stored record', () => {
	it('starts a new installation with every feature seen, not set up, and saves at once', () => {
		const { settings, saveNow } = readStoredSettings(null);
		expect(settings.seenFeatures).toEqual(FEATURES.map((f) => f.id));
		expect(settings.seenFeatures).toHaveLength(8);
		expect(settings.setupComplete).toBe(false);
		expect(saveNow).toBe(true);
	});

	it('treats records from before setupComplete and devopsTools as set up with the two old tools', () => {
		const { settings, saveNow } = readStoredSettings(JSON.stringify({ fontSize: 16, locale: 'de' }));
		expect(settings.setupComplete).toBe(true);
		expect(settings.devopsTools).toEqual(['ansible', 'tofu']);
		expect(settings.fontSize).toBe(16);
		expect(settings.locale).toBe('de');
		expect(saveNow).toBe(false);
	});

	it('takes defaults for missing or null values and keeps the stored themeId', () => {
		const { settings } = readStoredSettings(
			JSON.stringify({ theme: null, themeId: 'nord', setupComplete: false, devopsTools: [] })
		);
		expect(settings.theme).toBe('dark');
		expect(settings.themeId).toBe('nord');
		expect(settings.setupComplete).toBe(false);
		expect(settings.devopsTools).toEqual([]);
	});

	it('drops a stored cloud-sync token and asks for one save, keeping the organisation', () => {
		const { settings, saveNow } = readStoredSettings(
			JSON.stringify({ pendingTursoApiToken: 'secret', pendingTursoOrg: 'acme' })
		);
		expect(settings.pendingTursoApiToken).toBe('');
		expect(settings.pendingTursoOrg).toBe('acme');
		expect(saveNow).toBe(true);
		const withToken = { ...settings, pendingTursoApiToken: 'typed' };
		expect(storedText(withToken)).not.toContain('pendingTursoApiToken');
	});

	it.each(['{broken', '[1,2]', '"text"'])('leaves the defaults for unreadable text %j', (text) => {
		expect(readStoredSettings(text).settings).toEqual(defaultSettings());
	});
});

describe('zoom steps', () => {
	it.each([
		[1.3, 1, 1.5],
		[1.3, -1, 1.25],
		[1, 1, 1.1],
		[2, 1, 2],
		[0.67, -1, 0.67],
		[1.75, 0, 1]
	] as const)('from %s in direction %s gives %s', (from, direction, to) => {
		expect(zoomStep(from, direction)).toBe(to);
	});
});

describe('multi-line paste', () => {
	it.each([
		['a\r\nb', 2, true],
		['a\r\nb', 5, false],
		['a\r\nb', 1.7, true],
		['a\rb\nc', Number.NaN, true],
		['', 2, false],
		['one line', 1, false]
	])('%j with threshold %s asks: %s', (text, threshold, asks) => {
		expect(shouldAskBeforePaste(text, true, threshold)).toBe(asks);
	});

	it('never asks when the warning is off', () => {
		expect(shouldAskBeforePaste('a\nb\nc', false, 2)).toBe(false);
	});
});

describe('community prompt and session log', () => {
	const base = { ...defaultSettings(), setupComplete: true, launches: 3 };

	it.each([
		[{}, 1_814_400_001, true],
		[{}, 1_814_400_000, false],
		[{ launches: 2 }, 1e13, false],
		[{ communityPromptDismissed: true }, 1e13, false],
		[{ setupComplete: false }, 1e13, false]
	])('with %j at %s is due: %s', (patch, now, due) => {
		expect(communityPromptDue({ ...base, ...patch }, now)).toBe(due);
	});

	it('builds the log request only when logging is on, with trimmed texts', () => {
		expect(sessionLogRequest(defaultSettings())).toBeNull();
		expect(
			sessionLogRequest({
				...defaultSettings(),
				sessionLogMode: 'all',
				sessionLogFolder: ' /tmp ',
				sessionLogName: ' x.log '
			})
		).toEqual({
			mode: 'all',
			folder: '/tmp',
			name: 'x.log',
			append: true,
			header: true
		});
	});
});
