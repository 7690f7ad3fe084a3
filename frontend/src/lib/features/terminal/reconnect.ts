// The lines a reconnect writes into the terminal, and the reason shown when it fails.
import { UNTRUSTED_TAG, errorText } from '$lib/ipc/errors';

/** The reason of a failed reconnect: the password-manager sentence for unconfirmed entries, else the error's text. */
export function reconnectReason(error: unknown, untrustedText: string): string {
	const text = errorText(error);
	return text.includes(UNTRUSTED_TAG) ? untrustedText : text;
}

export const reconnectingLine = (label: string) => `\r\n\x1b[33m[${label}]\x1b[0m\r\n`;
export const reconnectedLine = (label: string) => `\x1b[32m[${label}]\x1b[0m\r\n`;
export const reconnectFailedLine = (label: string, reason: string) => `\x1b[31m[${label}: ${reason}]\x1b[0m\r\n`;
