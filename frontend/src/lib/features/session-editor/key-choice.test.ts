import { describe, expect, it } from 'vitest';
import type { KeyFileInspection } from '$lib/api/sshkeys';
import { initialKeyMode, keyFileMessage } from './key-choice';

const t = (key: string) => `<${key}>`;
const found = (over: Partial<KeyFileInspection>): KeyFileInspection => ({
	path: '/k',
	kind: 'private_key',
	algo: null,
	comment: null,
	encrypted: false,
	suggestedPrivateKey: null,
	siblingPrivateKeys: [],
	...over
});

describe('key-path verdicts', () => {
	it.each([
		[found({ kind: 'public_key', algo: 'ed25519' }), true, '<session.key_public_warning> (ed25519)'],
		[found({ kind: 'not_found' }), true, '<session.key_not_found>'],
		[found({ kind: 'not_a_key' }), true, '<session.key_not_recognized>'],
		[found({ algo: 'rsa', encrypted: true }), true, '<session.key_valid> · rsa · <session.key_encrypted>'],
		[found({}), true, '<session.key_valid>']
	])('%o', (inspection, typed, text) => {
		expect(keyFileMessage(inspection, typed, t)?.text).toBe(text);
	});
	it('says nothing of a missing file when nothing is typed', () => {
		expect(keyFileMessage(found({ kind: 'not_found' }), false, t)).toBeNull();
	});
});

describe('key chooser mode', () => {
	it.each([
		[null, 'id', '', false, 'imported'],
		[null, '', '~/.ssh/k', true, 'file'],
		[null, '', ' ', true, 'imported'],
		[null, '', '', false, 'file'],
		['file', 'id', '', true, 'file']
	] as const)('%s %s %s %s -> %s', (chosen, id, path, exist, mode) => {
		expect(initialKeyMode(chosen, id, path, exist)).toBe(mode);
	});
});
