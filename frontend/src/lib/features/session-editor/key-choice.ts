// The rules of the key choice: what the key-path field says of an inspected file, and which mode
// the key chooser opens in.
import type { KeyFileInspection } from '$lib/api/sshkeys';

export type KeyMode = 'imported' | 'file';

export interface KeyFileMessage {
	text: string;
	tone: 'good' | 'warn' | 'bad';
}

type Translate = (key: string) => string;

/** The line under the key-path field; null when there is nothing to say. */
export function keyFileMessage(found: KeyFileInspection, typed: boolean, t: Translate): KeyFileMessage | null {
	switch (found.kind) {
		case 'public_key':
			return { text: t('session.key_public_warning') + (found.algo ? ` (${found.algo})` : ''), tone: 'warn' };
		case 'not_found':
			return typed ? { text: t('session.key_not_found'), tone: 'bad' } : null;
		case 'not_a_key':
			return { text: t('session.key_not_recognized'), tone: 'bad' };
		case 'private_key': {
			let text = t('session.key_valid');
			if (found.algo) text += ` · ${found.algo}`;
			if (found.encrypted) text += ` · ${t('session.key_encrypted')}`;
			return { text, tone: 'good' };
		}
	}
	return null;
}

/** The chooser's mode: the user's choice, else imported with a key id, file with a path, imported when keys exist. */
export function initialKeyMode(chosen: KeyMode | null, keyId: string, path: string, keysExist: boolean): KeyMode {
	if (chosen) return chosen;
	if (keyId) return 'imported';
	if (path.trim()) return 'file';
	return keysExist ? 'imported' : 'file';
}
