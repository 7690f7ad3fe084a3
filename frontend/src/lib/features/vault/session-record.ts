// Saved sessions are items of the category "session" in their vault, so the Vault section lists them
// and lets their text be edited. Such a text is written back only while it still reads as a session
// record the session list can load; otherwise the user is told why and nothing is written.

/** The category texts under which the session list reads saved sessions. */
export const SESSION_CATEGORIES: readonly string[] = ['session', 'custom:session'];

/** Why a text is not a session record: a catalogue key and its values. */
export interface RecordProblem {
	key: string;
	values?: Record<string, string>;
}

type Check = (value: unknown) => boolean;

const isString: Check = (v) => typeof v === 'string';
const isOptionalString: Check = (v) => v === undefined || v === null || typeof v === 'string';
const isOptionalBool: Check = (v) => v === undefined || v === null || typeof v === 'boolean';
const isPort: Check = (v) => typeof v === 'number' && Number.isInteger(v) && v >= 0 && v <= 65535;
const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const isOptionalObject: Check = (v) => v === undefined || v === null || isObject(v);
const isStringList: Check = (v) => Array.isArray(v) && v.every((item) => typeof item === 'string');

function isAuthMethod(v: unknown): boolean {
	if (!isObject(v)) return false;
	switch (v.type) {
		case 'Password':
			return isOptionalString(v.password) && isOptionalObject(v.password_ref);
		case 'Key':
			return (
				['path', 'passphrase', 'key_content', 'key_id'].every((f) => isOptionalString(v[f])) &&
				isOptionalObject(v.passphrase_ref)
			);
		case 'Agent':
			return true;
		default:
			return false;
	}
}

const isKind: Check = (v) => v === undefined || v === null || ['ssh', 'rdp', 'vnc', 'wsl'].includes(v as string);
const isJumpChain: Check = (v) =>
	v === undefined ||
	v === null ||
	(Array.isArray(v) &&
		v.every(
			(hop) =>
				isObject(hop) &&
				isString(hop.host) &&
				isPort(hop.port) &&
				isString(hop.username) &&
				isAuthMethod(hop.auth_method)
		));
const isProxy: Check = (v) =>
	v === undefined || v === null || (isObject(v) && isString(v.proxy_type) && isString(v.host) && isPort(v.port));

const FIELDS: [string, Check][] = [
	['id', isString],
	['name', isString],
	['host', isString],
	['port', isPort],
	['username', isString],
	['auth_method', isAuthMethod],
	['kind', isKind],
	['domain', isOptionalString],
	['share_path', isOptionalString],
	['try_agent_keys', isOptionalBool],
	['via_session_id', isOptionalString],
	['wsl_distro', isOptionalString],
	['folder_id', isOptionalString],
	['tags', isStringList],
	['detected_os', isOptionalString],
	['vault_id', isOptionalString],
	['jump_chain', isJumpChain],
	['proxy', isProxy],
	['shell', isOptionalString],
	['ssh_options', isOptionalObject],
	['remote_app', isOptionalObject]
];

/** Null when `text` reads as the session record `id`; else why it does not. */
export function sessionRecordProblem(text: string, id: string): RecordProblem | null {
	let record: unknown;
	try {
		record = JSON.parse(text);
	} catch {
		return { key: 'vault.session_record_not_json' };
	}
	if (!isObject(record)) return { key: 'vault.session_record_not_json' };
	for (const [field, check] of FIELDS) {
		if (!check(record[field])) return { key: 'vault.session_record_field', values: { field } };
	}
	if (record.id !== id) return { key: 'vault.session_record_id', values: { id } };
	return null;
}

/** The problem with saving `text` as the new value of an item of `category` (null: it may be saved). */
export function itemSaveProblem(category: string, text: string, id: string): RecordProblem | null {
	return SESSION_CATEGORIES.includes(category) ? sessionRecordProblem(text, id) : null;
}
