// Clipboard text through the shell, else through the browser's clipboard.
import { nativeCall } from './native';

function copyWithSelection(text: string): null {
	const area = document.createElement('textarea');
	area.value = text;
	area.style.position = 'fixed';
	area.style.opacity = '0';
	document.body.appendChild(area);
	area.select();
	try {
		if (!document.execCommand('copy')) throw new Error('The clipboard is not available.');
	} finally {
		area.remove();
	}
	return null;
}

export const writeText = (text: string) =>
	nativeCall('plugin:clipboard-manager|write_text', { text }, async () => {
		if (navigator.clipboard?.writeText) {
			await navigator.clipboard.writeText(text);
			return null;
		}
		return copyWithSelection(text);
	});

export const readText = () =>
	nativeCall('plugin:clipboard-manager|read_text', {}, async () =>
		navigator.clipboard?.readText ? navigator.clipboard.readText() : ''
	);

/**
 * The X primary selection of the desktop window: the text last selected, which the middle button
 * pastes. A browser keeps its own (it answers null here and does the pasting itself).
 */
export const writePrimary = (text: string) =>
	nativeCall('plugin:clipboard-manager|write_primary', { text }, () => null);

export const readPrimary = (): Promise<string | null> =>
	nativeCall('plugin:clipboard-manager|read_primary', {}, () => null as unknown as string);

/** Whether this page is in the desktop window, whose shell holds the primary selection. */
export function inDesktopWindow(win: unknown = typeof window === 'undefined' ? undefined : window): boolean {
	return !!(win as { __quorvHost?: unknown } | undefined)?.__quorvHost;
}
