// What waits for a desktop tab's first picture: a saved session says "Connected to <name>" only
// once its desktop is shown, not while its certificate question is still open or its server has
// sent nothing yet.

/** The callbacks waiting for a tab's first picture, by tab id; each runs once. */
const waiting = new Map<string, () => void>();

/** Runs `then` once the tab `tabId` shows its first picture (replacing an earlier wait of that tab). */
export function onFirstPicture(tabId: string, then: () => void): void {
	waiting.set(tabId, then);
}

/** The tab `tabId` shows its first picture: what waited for it runs, once. */
export function firstPictureShown(tabId: string): void {
	const then = waiting.get(tabId);
	if (!then) return;
	waiting.delete(tabId);
	then();
}

/** The tab `tabId` ended before showing a picture: nothing more waits for it. */
export function forgetFirstPicture(tabId: string): void {
	waiting.delete(tabId);
}
