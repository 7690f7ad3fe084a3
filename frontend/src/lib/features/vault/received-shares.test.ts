import { describe, expect, it } from 'vitest';
import type { VaultInfo } from '$lib/api/vault';
import { sharerLabel, targetVaults } from './received-shares';

const vault = (id: string, name: string, vaultType: string, offline = false): VaultInfo => ({
	id,
	name,
	vaultType,
	memberCount: null,
	secretCount: 0,
	lastSync: null,
	offline
});

describe('targetVaults', () => {
	it('leaves out the vault holding the share and unreachable ones, private vaults first', () => {
		const list = [
			vault('src', 'Team', 'shared'),
			vault('b', 'Work', 'private'),
			vault('c', 'Gone', 'private', true),
			vault('d', 'Crew', 'shared'),
			vault('e', 'Home', 'private')
		];
		expect(targetVaults(list, { vaultId: 'src' }).map((v) => v.name)).toEqual(['Home', 'Work', 'Crew']);
	});
});

describe('sharerLabel', () => {
	it.each([
		['6f1c2d3e-aaaa-4bbb-8ccc-123456789abc', '6f1c2d3e'],
		['', ''],
		['plain', 'plain']
	])('%s is shown as %s', (uuid, label) => expect(sharerLabel(uuid)).toBe(label));
});
