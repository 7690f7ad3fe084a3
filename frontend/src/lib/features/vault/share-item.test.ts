import { describe, expect, it } from 'vitest';
import { shareRequest, sharesFromCloud, sharesOf, shownValue } from './share-item';

const UUID = '0f3c2a1e-5b6d-4c7e-8f90-123456789abc';
// 32 bytes of base64: what every identity's public key looks like.
const KEY = btoa(String.fromCharCode(...Array.from({ length: 32 }, (_, i) => i * 7)));

describe('share dialog rules', () => {
	it('sends trimmed values, the user id in lower case, no end when the hours are empty', () => {
		expect(shareRequest(` ${UUID.toUpperCase()} `, ` ${KEY}\n`, ' ')).toEqual({
			recipientUuid: UUID,
			publicKey: KEY,
			expiresInHours: null
		});
		expect(shareRequest(UUID, KEY, '24')).toMatchObject({ expiresInHours: 24 });
		expect(shareRequest(UUID, KEY, '0')).toMatchObject({ expiresInHours: 0 });
	});

	it.each([
		['', KEY, '', 'vault.recipient_uuid_required', undefined],
		['not-a-user', KEY, '', 'vault.share_uuid_invalid', 'not-a-user'],
		[UUID, '', '', 'vault.recipient_key_required', undefined],
		// 31 and 33 bytes, a URL-safe alphabet and the padding left off: none is a 32-byte key.
		[UUID, btoa('x'.repeat(31)), '', 'vault.share_key_invalid', btoa('x'.repeat(31))],
		[UUID, btoa('x'.repeat(33)), '', 'vault.share_key_invalid', btoa('x'.repeat(33))],
		[UUID, KEY.replace(/\+/g, '-').replace(/\//g, '_').replace(/^./, '-'), '', 'vault.share_key_invalid', undefined],
		[UUID, KEY.slice(0, -1), '', 'vault.share_key_invalid', KEY.slice(0, -1)],
		[UUID, KEY, '-1', 'vault.share_hours_invalid', '-1'],
		[UUID, KEY, '1.5', 'vault.share_hours_invalid', '1.5'],
		[UUID, KEY, 'soon', 'vault.share_hours_invalid', 'soon']
	])('refuses (%s, %s, %s) with %s naming the value', (uuid, key, hours, problem, value) => {
		const result = shareRequest(uuid, key, hours);
		expect(result).toMatchObject({ key: problem });
		if (value !== undefined) expect(result).toMatchObject({ value });
	});

	it('names a pasted page of text by its first line-free few dozen characters', () => {
		const pasted = `ssh-ed25519 ${'A'.repeat(400)}\nsecond line`;
		const result = shareRequest(UUID, pasted, '');
		expect(result).toMatchObject({ key: 'vault.share_key_invalid' });
		const shown = (result as { value: string }).value;
		expect(shown.length).toBeLessThanOrEqual(48);
		expect(shown).not.toContain('\n');
		expect(shown.endsWith('…')).toBe(true);
		expect(shownValue('  a\tb  ')).toBe('a b');
	});

	it('offers sharing only from a vault that lives in the cloud', () => {
		expect(sharesFromCloud({ vaultType: 'shared' })).toBe(true);
		expect(sharesFromCloud({ vaultType: 'private' })).toBe(false);
		expect(sharesFromCloud(null)).toBe(false);
	});

	it('lists the shares of one record, newest first', () => {
		const share = (id: string, secretId: string, createdAt: number) => ({
			id,
			secretId,
			recipientUuid: UUID,
			expiresAt: null,
			createdAt
		});
		const all = [share('a', 's1', 10), share('b', 's2', 20), share('c', 's1', 30)];
		expect(sharesOf(all, 's1').map((s) => s.id)).toEqual(['c', 'a']);
		expect(sharesOf(all, 'other')).toEqual([]);
	});
});
