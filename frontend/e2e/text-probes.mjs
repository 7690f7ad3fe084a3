// Functions that run inside the page (page.evaluate) to read what a screen shows: its visible
// texts, and the elements showing catalogue texts whose text is cut or whose label wraps.
// Each is self-contained: Playwright sends its source to the page.

/** The visible texts under `selector` (text nodes and input placeholders), trimmed, without
 * notifications (a toast keeps the language it was raised in). */
export function visibleTexts(selector) {
	const roots = [...document.querySelectorAll(selector)];
	const texts = new Set();
	const shown = (el) =>
		el.checkVisibility({ checkOpacity: true, checkVisibilityCSS: true }) && !el.closest('[role="status"], [aria-live]');
	for (const root of roots) {
		const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
		for (let node = walker.nextNode(); node; node = walker.nextNode()) {
			const text = node.data.trim();
			if (text && node.parentElement && shown(node.parentElement)) texts.add(text);
		}
		for (const input of root.querySelectorAll('input[placeholder], textarea[placeholder]')) {
			if (shown(input) && input.placeholder.trim()) texts.add(input.placeholder.trim());
		}
	}
	return [...texts];
}

/** Elements under `selector` that show a text of `entries` ([key, text] pairs; a placeholder
 * matches any text) and are cut: content beyond the element's box while its overflow is hidden or
 * cut with an ellipsis, or beyond the box of a clipping ancestor; or a button, tab or menu label
 * that takes more than one line. Returns { key, text, element, problem } records. */
export function cutTexts([selector, entries]) {
	const exact = new Map(entries.map(([key, text]) => [text.trim(), key]));
	// A text that is nearly all value ("v{{version}}") has nothing a translation lengthens, and its
	// pattern would take any value for it (a random key that starts with a "v").
	const ownLetters = (text) => text.replace(/\{\{\s*\w+\s*\}\}/g, '').replace(/[\s\p{P}\p{S}]/gu, '').length;
	const patterns = entries
		.filter(([, text]) => text.includes('{{') && ownLetters(text) >= 2)
		.map(([key, text]) => {
			const source = text
				.trim()
				.split(/\{\{\s*\w+\s*\}\}/)
				.map((part) => part.replace(/[.*+?^${}()|[\]\\]/g, '\\$&'))
				.join('.+?');
			return [key, new RegExp(`^${source}$`, 's')];
		});
	const keyOf = (text) => exact.get(text) ?? patterns.find(([, re]) => re.test(text))?.[0];
	const describe = (el) => {
		const id = el.dataset.testid ? `[data-testid=${el.dataset.testid}]` : '';
		const cls = typeof el.className === 'string' && el.className ? `.${el.className.trim().split(/\s+/)[0]}` : '';
		const role = el.getAttribute('role') ? `[role=${el.getAttribute('role')}]` : '';
		return `${el.tagName.toLowerCase()}${id}${cls}${role}`;
	};
	const clips = (style) =>
		['hidden', 'clip'].includes(style.overflowX) ||
		['hidden', 'clip'].includes(style.overflowY) ||
		style.textOverflow === 'ellipsis';
	const found = [];
	for (const root of document.querySelectorAll(selector)) {
		for (const el of root.querySelectorAll('*')) {
			if (!el.checkVisibility({ checkOpacity: true, checkVisibilityCSS: true })) continue;
			const own = [...el.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE && n.data.trim());
			if (own.length === 0) continue;
			const text = own
				.map((n) => n.data)
				.join('')
				.replace(/\s+/g, ' ')
				.trim();
			const key = keyOf(text) ?? keyOf(el.textContent.replace(/\s+/g, ' ').trim());
			if (!key) continue;
			const range = document.createRange();
			range.setStartBefore(own[0]);
			range.setEndAfter(own[own.length - 1]);
			const box = range.getBoundingClientRect();
			const record = (problem) => found.push({ key, text, element: describe(el), problem });
			const style = getComputedStyle(el);
			if (clips(style) && (el.scrollWidth > el.clientWidth + 1 || el.scrollHeight > el.clientHeight + 1)) {
				record(`content ${el.scrollWidth}x${el.scrollHeight} in a box of ${el.clientWidth}x${el.clientHeight}`);
			} else {
				// A clipping ancestor up to the nearest scroll container (beyond that the text scrolls).
				for (let up = el.parentElement; up && up !== root.parentElement; up = up.parentElement) {
					const s = getComputedStyle(up);
					if (['auto', 'scroll'].includes(s.overflowX) || ['auto', 'scroll'].includes(s.overflowY)) break;
					if (!clips(s)) continue;
					const r = up.getBoundingClientRect();
					if (box.right > r.right + 1 || box.left < r.left - 1 || box.bottom > r.bottom + 1 || box.top < r.top - 1) {
						record(`cut by ${describe(up)} (text ${Math.round(box.width)}x${Math.round(box.height)})`);
						break;
					}
				}
			}
			const label = el.closest('button, [role="tab"], [role="button"], [role="menuitem"], [role="option"]');
			if (label && root.contains(label)) {
				// A rect that starts below the middle of the one before it begins a new line.
				const rects = [...range.getClientRects()].filter((r) => r.width > 0).sort((a, b) => a.top - b.top);
				let lines = rects.length ? 1 : 0;
				for (let i = 1; i < rects.length; i += 1) {
					if (rects[i].top > rects[i - 1].top + rects[i - 1].height / 2) lines += 1;
				}
				if (lines > 1) record(`a label on ${lines} lines in ${describe(label)}`);
			}
		}
	}
	return found;
}

/** Inputs under `selector` whose placeholder, a text of `entries` ([key, text] pairs), does not
 * fit the field: the placeholder put in as the value for a moment is wider than the field's room
 * for text (what a search field keeps for its clear button included). Returns { key, text,
 * element, problem } records. */
export function cutPlaceholders([selector, entries]) {
	const keys = new Map(entries.map(([key, text]) => [text.trim(), key]));
	const found = [];
	for (const root of document.querySelectorAll(selector)) {
		for (const input of root.querySelectorAll('input[placeholder]')) {
			const text = input.placeholder.trim();
			const key = keys.get(text);
			if (!key || input.value || !input.checkVisibility({ checkOpacity: true, checkVisibilityCSS: true })) continue;
			// Set without an input event, so the page never sees it; put back at once.
			input.value = input.placeholder;
			const wide = input.scrollWidth;
			const room = input.clientWidth;
			input.value = '';
			if (wide > room + 1) {
				const id = input.dataset.testid ? `[data-testid=${input.dataset.testid}]` : '';
				found.push({
					key,
					text,
					element: `input${id}`,
					problem: `placeholder ${wide} px wide in ${room} px`
				});
			}
		}
	}
	return found;
}

/** Rows of controls under `selector` (elements matching `rows`) whose controls do not all stand
 * on one line. Returns { text, element, problem } records naming the row by its text. */
export function wrappedRows([selector, rows]) {
	const found = [];
	for (const root of document.querySelectorAll(selector)) {
		for (const row of root.querySelectorAll(rows)) {
			if (!row.checkVisibility()) continue;
			const tops = [...row.children]
				.filter((c) => c.checkVisibility())
				.map((c) => c.getBoundingClientRect())
				.filter((r) => r.width > 0);
			if (tops.some((r) => r.top >= tops[0].bottom - 1)) {
				found.push({
					text: row.textContent.replace(/\s+/g, ' ').trim(),
					element: rows,
					problem: `its ${tops.length} controls take more than one line`
				});
			}
		}
	}
	return found;
}
