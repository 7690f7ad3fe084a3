import { describe, expect, it } from 'vitest';
import { marketEntries } from '$lib/features/plugins/plugin-rules';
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

	it('offers the registry by id with each button state from the installed versions', () => {
		const entries = marketEntries([
			{ id: 'a', name: 'Same name', version: '1.0.0' },
			{ id: 'b', name: 'Same name', version: '2.0.0' },
			{ id: 'c', name: 'Newer', version: '1.2.0' },
			{ id: 'd', name: 'Fresh', version: '0.1.0' },
			{ name: 'no id', version: '1.0.0' }
		]);
		const offers = pluginOffers(
			entries,
			new Map([
				['a', '1.0.0'],
				['c', '1.1.0']
			])
		);
		expect(offers.map((o) => [o.entry.id, o.state])).toEqual([
			['a', 'installed'],
			['b', 'install'],
			['c', 'update'],
			['d', 'install']
		]);
	});
});
