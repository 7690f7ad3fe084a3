// Files the page itself holds (picked with the upload button, or dropped on a browser page, which
// gives bytes but no paths): the shell keeps a local copy, sent to it in pieces, and that copy is
// uploaded like any dropped file, then discarded.
import * as commands from '$lib/api/generated/commands';

/** Bytes per piece: 4/3 of it travels as Base64 text in one call. */
export const PIECE_BYTES = 1 << 20;

export function base64(bytes: Uint8Array): string {
	let binary = '';
	for (let at = 0; at < bytes.length; at += 0x8000) {
		binary += String.fromCharCode(...bytes.subarray(at, at + 0x8000));
	}
	return btoa(binary);
}

export interface LocalCopy {
	path: string;
	discard: () => Promise<void>;
}

/** Sends the bytes of `file` to the shell; answers the local copy's path. */
export async function copyToShell(file: Blob & { name: string }): Promise<LocalCopy> {
	const id = crypto.randomUUID();
	const discard = () => commands.uploadDiscard({ id, name: file.name }).then(() => {});
	let path = '';
	try {
		for (let offset = 0; offset === 0 || offset < file.size; offset += PIECE_BYTES) {
			const bytes = new Uint8Array(await file.slice(offset, offset + PIECE_BYTES).arrayBuffer());
			path = await commands.uploadAppend({ id, name: file.name, data: base64(bytes), first: offset === 0 });
		}
	} catch (error) {
		// A copy cut short (a full disk, say) is not left behind.
		await discard().catch(() => {});
		throw error;
	}
	return { path, discard };
}
