// Placement and confirmation rules of the shared menus and dialogs, kept apart from the markup.

export interface Insets {
	top: number;
	right: number;
	bottom: number;
	left: number;
}

export interface Size {
	width: number;
	height: number;
}

const MARGIN = 4;

/** Where a context menu opened at (x, y) goes so that it stays 4 px inside the safe area. */
export function contextMenuPosition(x: number, y: number, menu: Size | null, view: Size, safe: Insets) {
	const size = menu ?? { width: 220, height: 300 };
	const left = Math.max(safe.left + MARGIN, Math.min(x, view.width - safe.right - size.width - MARGIN));
	const top = Math.max(safe.top + MARGIN, Math.min(y, view.height - safe.bottom - size.height - MARGIN));
	return { left, top };
}

/**
 * The text the user must type before a dangerous change, or '' when none is needed. A given text
 * wins; a given empty text means no typing, also on a production host.
 */
export function textToType(
	given: string | undefined,
	environment: string,
	items: readonly string[],
	where: string
): string {
	if (given !== undefined) return given;
	if (environment !== 'production') return '';
	return items.length === 1 ? items[0] : where;
}

export function canConfirm(required: string, typed: string): boolean {
	return required === '' || typed.trim() === required;
}

export const SHOWN_ITEMS = 12;

export interface Rect {
	left: number;
	top: number;
	right: number;
	bottom: number;
}

/**
 * Where a drop-down of `popup` size opened from `anchor` goes in the window: below the anchor,
 * right edges aligned, or above it when it fits there and not below; when it fits on neither side
 * it goes where there is more room, with its height cut to that room. Always 4 px inside the window.
 */
export function dropdownPosition(anchor: Rect, popup: Size, view: Size) {
	const gap = 4;
	const below = view.height - anchor.bottom - gap - MARGIN;
	const above = anchor.top - gap - MARGIN;
	const down = popup.height <= below || (popup.height > above && below >= above);
	const maxHeight = Math.max(0, Math.min(popup.height, down ? below : above));
	const top = down ? anchor.bottom + gap : anchor.top - gap - maxHeight;
	const left = Math.max(MARGIN, Math.min(anchor.right - popup.width, view.width - popup.width - MARGIN));
	return { left, top, maxHeight };
}
