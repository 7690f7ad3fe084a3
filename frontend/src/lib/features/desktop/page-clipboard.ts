// A remote desktop's clipboard in a browser page (`--headless`): the back end has no desktop
// clipboard there, so the page carries the text. What the remote desktop copies arrives as
// "page-clipboard-text" and is put on the browser's clipboard; when the user turns to a remote
// desktop, the browser's clipboard text is handed to the back end for it. Where the browser
// refuses either, the page says so once; the desktop window has its own clipboard and never
// takes this path.
import { pageClipboardOffer } from '$lib/api/app';
import { listen } from '$lib/ipc';
import { translate } from '$lib/i18n/catalogue.svelte';
import { inDesktopWindow } from '$lib/shell/clipboard';
import { toast } from '$lib/stores/toasts.svelte';

const said = new Set<string>();

function sayOnce(key: string, error: unknown): void {
	if (said.has(key)) return;
	said.add(key);
	const reason = error instanceof Error ? error.message : String(error);
	toast(translate(key, { reason }), 'warning', 8000);
}

/** Hands the browser's clipboard text to the back end before a remote desktop takes it. */
export async function offerBrowserClipboard(): Promise<void> {
	if (inDesktopWindow() || !navigator.clipboard?.readText) return;
	let text: string;
	try {
		text = await navigator.clipboard.readText();
	} catch (error) {
		sayOnce('desktop.clipboard_read_refused', error);
		return;
	}
	await pageClipboardOffer(text);
}

/** Puts what a remote desktop copied on the browser's clipboard; answers the function that stops. */
export function followRemoteClipboard(): () => void {
	if (inDesktopWindow()) return () => {};
	const stop = listen('page-clipboard-text', (event) => {
		const text = event.payload.text;
		const write = navigator.clipboard?.writeText
			? navigator.clipboard.writeText(text)
			: Promise.reject(new Error(translate('desktop.clipboard_none')));
		void write.catch((error) => sayOnce('desktop.clipboard_write_refused', error));
	});
	return () =>
		void stop.then(
			(unlisten) => unlisten(),
			() => {}
		);
}
