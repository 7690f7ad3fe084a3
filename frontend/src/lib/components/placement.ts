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

/** The text the user must type before a dangerous change, or '' when none is needed. */
export function textToType(given: string | undefined, environment: string, items: readonly string[], where: string): string {
	if (given) return given;
	if (environment !== 'production') return '';
	return items.length === 1 ? items[0] : where;
}

export function canConfirm(required: string, typed: string): boolean {
	return required === '' || typed.trim() === required;
}

export const SHOWN_ITEMS = 12;
