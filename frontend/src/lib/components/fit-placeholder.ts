// A field's placeholder that fits its field: the full hint where the field is wide enough for it,
// else a short one (a long translation in a narrow sidebar), the full hint then in the tooltip.
// A field never shows a hint cut off in the middle of a word.

/** The room a search field keeps at its end for its clear button, whether or not it shows. */
const SEARCH_BUTTON_PX = 20;

export interface PlaceholderTexts {
	full: string;
	short: string;
}

/** The placeholder for a field with `room` pixels for text when the full hint is `fullWidth` wide. */
export function placeholderFor(texts: PlaceholderTexts, fullWidth: number, room: number): string {
	return fullWidth <= room ? texts.full : texts.short;
}

/** Svelte action: keeps the placeholder of `node` to what fits, as the field's width or the texts change. */
export function fitPlaceholder(node: HTMLInputElement, texts: PlaceholderTexts) {
	let current = texts;
	const measure = document.createElement('canvas').getContext('2d');
	const apply = () => {
		const style = getComputedStyle(node);
		let width = 0;
		if (measure) {
			measure.font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
			width = measure.measureText(current.full).width;
		}
		const room =
			node.clientWidth -
			parseFloat(style.paddingLeft || '0') -
			parseFloat(style.paddingRight || '0') -
			(node.type === 'search' ? SEARCH_BUTTON_PX : 0);
		const shown = node.clientWidth > 0 ? placeholderFor(current, width, room) : current.full;
		node.placeholder = shown;
		node.title = shown === current.full ? '' : current.full;
	};
	const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(apply);
	observer?.observe(node);
	apply();
	return {
		update(next: PlaceholderTexts) {
			current = next;
			apply();
		},
		destroy() {
			observer?.disconnect();
		}
	};
}
