// Controls whose screens this build does not have yet say so plainly instead of doing nothing or
// opening an empty tab. A screen that exists claims its request: it registers its shell action, or
// it calls preventDefault() on the window event that hands it a saved session.
import { translate } from '$lib/i18n/catalogue.svelte';
import { replaceToast } from '$lib/stores/toasts.svelte';
import { runAction } from '$lib/stores/ui.svelte';

export type MissingFeature =
	| 'new_session'
	| 'quick_connect'
	| 'connect_session'
	| 'edit_session'
	| 'remote_desktop'
	| 'snippets'
	| 'recipes'
	| 'marketplace';

const SHOWN_MS = 5000;

/** The sentence saying that `feature` is not in this build yet. */
export function unavailableText(feature: MissingFeature): string {
	return translate(`unavailable.${feature}`);
}

export function sayUnavailable(feature: MissingFeature): void {
	const text = unavailableText(feature);
	// Pressing the control again replaces its notice; a warning shows its whole sentence.
	replaceToast(text, 'warning', SHOWN_MS);
}

/** Opens the session editor or quick connect when a screen offers it; otherwise says it is missing. */
export function offerAction(action: 'newSession' | 'quickConnect' | 'rdpQuickConnect' | 'serialConnect'): void {
	if (!runAction(action)) sayUnavailable(action === 'newSession' ? 'new_session' : 'quick_connect');
}

/** Sends a request event that the screen handling it claims with preventDefault(); true when one did. */
export function handOff(target: EventTarget, type: string, detail: unknown): boolean {
	const event = new CustomEvent(type, { detail, cancelable: true });
	return !target.dispatchEvent(event);
}
