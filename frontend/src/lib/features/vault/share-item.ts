// Rules of the share dialog: which items can be shared at all, the checks of the recipient's user
// id, public key and expiry before anything is sent, and the shares of one item among a vault's.
import type { SharedItemInfo } from '$lib/api/vault';

/** The vault types whose items a recipient can reach: only a shared vault lives in the cloud. */
export function sharesFromCloud(vault: { vaultType: string; offline?: boolean } | null | undefined): boolean {
	return vault?.vaultType === 'shared';
}

/** A refusal: the catalogue key and the value it names. */
export interface ShareProblem {
	key: string;
	value?: string;
}

/** What the dialog sends once the form passes its checks. */
export interface ShareRequest {
	recipientUuid: string;
	publicKey: string;
	expiresInHours: number | null;
}

const UUID = /^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$/;
// Standard base64 with padding of 32 bytes: 43 characters and one "=".
const PUBLIC_KEY = /^[A-Za-z0-9+/]{42}[AEIMQUYcgkosw048]=$/;
const HOURS = /^\d{1,6}$/;
// A value named in a sentence is cut so that a pasted page of text does not fill the dialog.
const SHOWN_MAX = 48;

/** `value` as a refusal names it: one line, at most a few dozen characters. */
export function shownValue(value: string): string {
	const line = value.replace(/\s+/g, ' ').trim();
	return line.length > SHOWN_MAX ? `${line.slice(0, SHOWN_MAX - 1)}…` : line;
}

/** The form's values checked in reading order: the first problem, or what to send. */
export function shareRequest(uuid: string, publicKey: string, hours: string): ShareProblem | ShareRequest {
	const id = uuid.trim();
	const key = publicKey.trim();
	const expiry = hours.trim();
	if (!id) return { key: 'vault.recipient_uuid_required' };
	if (!UUID.test(id)) return { key: 'vault.share_uuid_invalid', value: shownValue(id) };
	if (!key) return { key: 'vault.recipient_key_required' };
	if (!PUBLIC_KEY.test(key)) return { key: 'vault.share_key_invalid', value: shownValue(key) };
	if (expiry && !HOURS.test(expiry)) return { key: 'vault.share_hours_invalid', value: shownValue(expiry) };
	return { recipientUuid: id.toLowerCase(), publicKey: key, expiresInHours: expiry ? Number(expiry) : null };
}

export function isProblem(result: ShareProblem | ShareRequest): result is ShareProblem {
	return 'key' in result;
}

/** The shares of the record `recordId` among a vault's, newest first. */
export function sharesOf(all: SharedItemInfo[], recordId: string): SharedItemInfo[] {
	return all.filter((s) => s.secretId === recordId).sort((a, b) => b.createdAt - a.createdAt);
}
