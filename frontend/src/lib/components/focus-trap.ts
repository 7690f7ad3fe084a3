// Keeps the keyboard inside an overlay (dialog, lock screen, first-run screens): Tab and Shift+Tab
// cycle through the overlay's own controls, focus that lands behind it is brought back, and the
// control that had focus before the overlay opened gets it back when it closes.
//
// Overlays may stack (a confirmation over a dialog): the one opened last holds the keyboard. Which
// one that is is read from the page itself (the `data-focus-trap` stamp of each overlay), so no
// list of overlays is kept here.

const FOCUSABLE = [
	'a[href]',
	'button:not([disabled])',
	'input:not([disabled]):not([type="hidden"])',
	'select:not([disabled])',
	'textarea:not([disabled])',
	'[tabindex]:not([tabindex="-1"])',
	'[contenteditable="true"]'
].join(',');

const TEXT_FIELD =
	'input:not([disabled]):not([type="hidden"]):not([type="checkbox"]):not([type="radio"]):not([type="button"]), textarea:not([disabled])';

/** Where Tab goes among `count` controls from the one at `current` (-1: none of them has focus). */
export function nextTabIndex(count: number, current: number, backwards: boolean): number {
	if (count <= 0) return -1;
	if (current < 0) return backwards ? count - 1 : 0;
	return backwards ? (current - 1 + count) % count : (current + 1) % count;
}

/** Of the stamps of the overlays on the page, the index of the one opened last (-1 for none). */
export function topmostIndex(stamps: readonly (string | undefined)[]): number {
	let best = -1;
	let bestStamp = -Infinity;
	stamps.forEach((stamp, index) => {
		const value = Number(stamp);
		if (Number.isFinite(value) && value >= bestStamp) {
			best = index;
			bestStamp = value;
		}
	});
	return best;
}

function shown(el: HTMLElement): boolean {
	if (el.closest('[inert]')) return false;
	if (el.getClientRects().length === 0) return false;
	return getComputedStyle(el).visibility !== 'hidden';
}

/** The controls of `root` that Tab reaches, in document order. */
export function focusablesIn(root: HTMLElement): HTMLElement[] {
	return Array.from(root.querySelectorAll<HTMLElement>(FOCUSABLE)).filter(shown);
}

/** The control an overlay starts with: a marked one, else the first text field, else the first control. */
export function initialFocus(root: HTMLElement): HTMLElement {
	const marked = root.querySelector<HTMLElement>('[data-autofocus]');
	if (marked && shown(marked)) return marked;
	const field = Array.from(root.querySelectorAll<HTMLElement>(TEXT_FIELD)).find(shown);
	if (field) return field;
	const first = focusablesIn(root).find((el) => !el.hasAttribute('data-focus-later'));
	return first ?? focusablesIn(root)[0] ?? root;
}

function isTopmost(node: HTMLElement): boolean {
	const all = Array.from(node.ownerDocument.querySelectorAll<HTMLElement>('[data-focus-trap]'));
	return all[topmostIndex(all.map((el) => el.dataset.focusTrap))] === node;
}

/** Svelte action: traps the keyboard in `node` while it is on the page. */
export function focusTrap(node: HTMLElement) {
	const doc = node.ownerDocument;
	const before = doc.activeElement instanceof HTMLElement ? doc.activeElement : null;
	// Overlays opened at the same instant count in document order (the later one wins).
	node.dataset.focusTrap = String(performance.now());
	if (!node.hasAttribute('tabindex')) node.tabIndex = -1;

	const enter = () => {
		if (!node.contains(doc.activeElement)) initialFocus(node).focus({ preventScroll: true });
	};
	queueMicrotask(enter);

	const onKey = (event: KeyboardEvent) => {
		if (event.key !== 'Tab' || event.altKey || event.ctrlKey || event.metaKey || !isTopmost(node)) return;
		const list = focusablesIn(node);
		event.preventDefault();
		const target = list[nextTabIndex(list.length, list.indexOf(doc.activeElement as HTMLElement), event.shiftKey)];
		(target ?? node).focus();
	};
	const onFocusIn = (event: FocusEvent) => {
		const target = event.target as Node | null;
		if (!target || node.contains(target) || !isTopmost(node)) return;
		initialFocus(node).focus({ preventScroll: true });
	};
	doc.addEventListener('keydown', onKey, true);
	doc.addEventListener('focusin', onFocusIn, true);
	return {
		destroy() {
			doc.removeEventListener('keydown', onKey, true);
			doc.removeEventListener('focusin', onFocusIn, true);
			delete node.dataset.focusTrap;
			if (before && before.isConnected && (doc.activeElement === doc.body || node.contains(doc.activeElement))) {
				before.focus({ preventScroll: true });
			}
		}
	};
}
