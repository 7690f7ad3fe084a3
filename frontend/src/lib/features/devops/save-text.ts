// Saving a text the page holds (a log) to a file the user picks: the offered name made safe for a
// file name, the save dialog with the Text types (or the page's path field), then the back end
// writes it. False when the user cancelled.
import { devopsSaveText } from '$lib/api/container';
import { chooseSavePath } from '$lib/shell/save-path';

/** Each of " * / : < > ? \ | and every control character (U+0000-U+001F, U+007F-U+009F) becomes "_". */
export function safeFileName(name: string): string {
	let safe = '';
	for (const c of name) {
		const code = c.codePointAt(0) ?? 0;
		safe += '"*/:<>?\\|'.includes(c) || code < 0x20 || (code >= 0x7f && code <= 0x9f) ? '_' : c;
	}
	return safe;
}

export async function saveText(defaultName: string, content: string): Promise<boolean> {
	const name = safeFileName(defaultName);
	const path = await chooseSavePath(name, [{ name: 'Text', extensions: ['log', 'txt'] }]);
	if (!path) return false;
	return devopsSaveText(name, content, path);
}
