import { describe, expect, it } from 'vitest';
import { dotStates, languageSummary, pendingCloudAccount, pluginOffers, storageSummary } from './setup-steps';

describe('first-run wizard rules', () => {
	it('marks the dots before the current step done and the ones after it to come', () => {
		expect(dotStates(0)).toEqual(['current', 'todo', 'todo', 'todo']);
		expect(dotStates(2)).toEqual(['done', 'done', 'current', 'todo']);
		expect(dotStates(3)).toEqual(['done', 'done', 'done', 'current']);
	});

	it.each([
		['local', ' acme ', 'tok', {}],
		[null, 'acme', 'tok', {}],
		['cloud', ' acme ', ' tok ', { org: 'acme', token: 'tok' }],
		['cloud', '  ', 'tok', { token: 'tok' }],
		['cloud', '', '', {}]
	] as const)('keeps the cloud account of mode %s trimmed and only when typed', (mode, org, token, expected) => {
		expect(pendingCloudAccount(mode, org, token)).toEqual(expected);
	});

	it('summarises language and storage the way the last step shows them', () => {
		expect(languageSummary('en')).toBe('English');
		expect(languageSummary('de')).toBe('de');
		expect(storageSummary('cloud', ' acme ', 'Turso cloud sync', 'Local only')).toBe('Turso cloud sync (acme)');
		expect(storageSummary('cloud', '', 'Turso cloud sync', 'Local only')).toBe('Turso cloud sync');
		expect(storageSummary('local', 'acme', 'Turso cloud sync', 'Local only')).toBe('Local only');
	});

	it('reads marketplace answers as a list or under "plugins", skipping entries without a name', () => {
		expect(pluginOffers([{ name: 'a', description: 'x' }, { description: 'no name' }, 7]).map((o) => o.name)).toEqual([
			'a'
		]);
		expect(pluginOffers({ plugins: [{ name: 'b' }] })).toEqual([{ name: 'b', description: '', entry: { name: 'b' } }]);
		expect(pluginOffers(null)).toEqual([]);
	});
});
