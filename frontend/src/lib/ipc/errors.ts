// Rejections of back-end commands: the sentence the user sees, and the tagged rejections that are
// replaced by fixed catalogue texts before any call site sees them.
import { translate } from '$lib/i18n/catalogue.svelte';

export const CONNECTION_LOST = 'The connection to Quorv was lost. Try again.';

/** A command's rejection; `message` is the sentence to show unchanged. */
export class CommandError extends Error {
	readonly command: string;
	/** The back end (or the page's connection) cannot offer this command here. */
	readonly unavailable: boolean;
	/** The socket dropped while the call was in flight. */
	readonly connectionLost: boolean;
	/** The name that is taken, when the call wrote nothing because its target exists (the caller
	 * asks whether to replace it). */
	readonly takenName: string | null;
	/** The taken name's exact bytes (a host's name need not be UTF-8). */
	readonly takenNameBytes: number[] | null;

	constructor(
		command: string,
		message: string,
		flags: {
			unavailable?: boolean;
			connectionLost?: boolean;
			takenName?: string | null;
			takenNameBytes?: number[] | null;
		} = {}
	) {
		super(message);
		this.name = 'CommandError';
		this.command = command;
		this.unavailable = flags.unavailable ?? false;
		this.connectionLost = flags.connectionLost ?? false;
		this.takenName = flags.takenName ?? null;
		this.takenNameBytes = flags.takenNameBytes ?? null;
	}
}

export const UNTRUSTED_TAG = 'PWMANAGER_UNTRUSTED:';
const ROUTE_CHANGED_TAG = 'DB_ROUTE_CHANGED:';
const ROUTE_UNCONFIRMED_TAG = 'DB_ROUTE_UNCONFIRMED:';

interface TagRule {
	tag: string;
	commands: readonly string[];
	key: string;
}

const TAG_RULES: readonly TagRule[] = [
	{
		tag: UNTRUSTED_TAG,
		commands: ['db_test_connection', 'db_connect', 'ctr_open', 'k8s_open'],
		key: 'pwmanager.untrusted_reopen'
	},
	{
		tag: ROUTE_CHANGED_TAG,
		commands: ['db_save_connection', 'db_test_connection', 'db_connect'],
		key: 'db.route_changed'
	},
	{
		tag: ROUTE_UNCONFIRMED_TAG,
		commands: ['db_save_connection', 'db_test_connection', 'db_connect'],
		key: 'db.route_unconfirmed'
	}
];

/** The text of a rejection value: a string itself, an error's or record's message, else its JSON. */
export function errorText(error: unknown): string {
	if (typeof error === 'string') return error;
	if (error instanceof Error) return error.message;
	if (typeof error === 'object' && error !== null && typeof (error as { message?: unknown }).message === 'string') {
		return (error as { message: string }).message;
	}
	if (error === undefined || error === null) return 'Unknown error';
	return JSON.stringify(error);
}

function isUnavailable(error: unknown, text: string): boolean {
	if (typeof error === 'object' && error !== null && (error as { code?: unknown }).code === 'unavailable') return true;
	return /\bnot available\b/i.test(text);
}

/** The name of a rejection `{ code: 'exists', name, nameBytes }`: a target that is taken. */
function takenNameOf(error: unknown): { takenName: string; takenNameBytes: number[] | null } | null {
	if (typeof error !== 'object' || error === null) return null;
	const { code, name, nameBytes } = error as { code?: unknown; name?: unknown; nameBytes?: unknown };
	if (code !== 'exists' || typeof name !== 'string') return null;
	const bytes =
		Array.isArray(nameBytes) && nameBytes.every((b) => Number.isInteger(b)) ? (nameBytes as number[]) : null;
	return { takenName: name, takenNameBytes: bytes };
}

/** Turns the `error` of a reject frame for `command` into the error the caller sees. */
export function rejectionFor(command: string, error: unknown): CommandError {
	const text = errorText(error);
	for (const rule of TAG_RULES) {
		if (rule.commands.includes(command) && text.includes(rule.tag)) {
			return new CommandError(command, translate(rule.key));
		}
	}
	return new CommandError(command, text, { unavailable: isUnavailable(error, text), ...takenNameOf(error) });
}

/** The password-manager references behind an untrusted tag (the saved SSH session's connect path). */
export function untrustedPayload(text: string): unknown | null {
	const at = text.indexOf(UNTRUSTED_TAG);
	if (at < 0) return null;
	try {
		return JSON.parse(text.slice(at + UNTRUSTED_TAG.length));
	} catch {
		return null;
	}
}
