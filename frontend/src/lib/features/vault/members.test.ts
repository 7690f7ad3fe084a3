import { describe, expect, it } from 'vitest';
import { inviteProblem, inviteText, removable, roleKey } from './members';

describe('members dialog rules', () => {
	it.each([
		['owner', 'vault.role_owner'],
		['readonly', 'vault.role_read_only'],
		['auditor', null]
	])('labels the role %s', (role, key) => expect(roleKey(role)).toBe(key));

	it.each([
		[{ userUuid: 'me', role: 'admin' }, false],
		[{ userUuid: 'them', role: 'owner' }, false],
		[{ userUuid: 'them', role: 'member' }, true],
		[{ userUuid: 'them', role: 'readonly' }, true]
	])('lets %o be removed: %s', (member, expected) => expect(removable(member, 'me')).toBe(expected));

	it('asks for the UUID first, then the public key', () => {
		expect(inviteProblem(' ', '')).toBe('vault.recipient_uuid_required');
		expect(inviteProblem('u', '  ')).toBe('vault.recipient_key_required');
		expect(inviteProblem('u', 'k')).toBeNull();
	});

	it('writes the invite text with the name in quotes and the accept hint last', () => {
		expect(inviteText('Ops', 'libsql://x', 't0k').split('\n')).toEqual([
			'Vault Invite for "Ops"',
			'',
			'Sync URL: libsql://x',
			'Token: t0k',
			'',
			'To accept this invite, go to Settings > Vault > Accept Invite and paste the sync URL and token.'
		]);
	});
});
