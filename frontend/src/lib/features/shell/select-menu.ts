// Select menus: every enabled single-choice select of the window opens a menu of our own instead
// of the system drop-down. The select keeps its value and fires the usual input/change events.

export interface MenuRow {
	label: string;
	disabled: boolean;
	heading: boolean;
	option?: HTMLOptionElement;
}

const TYPE_AHEAD_MS = 600;
const MAX_HEIGHT = 320;

/** Finds the row type-ahead lands on, or -1. A repeated single character cycles its matches. */
export function typeAheadTarget(rows: readonly MenuRow[], highlight: number, buffer: string): number {
	const allSame = buffer.length > 1 && [...buffer].every((c) => c === buffer[0]);
	const needle = (allSame ? buffer[0] : buffer).toLowerCase();
	const start = needle.length === 1 ? highlight + 1 : Math.max(highlight, 0);
	for (let step = 0; step < rows.length; step += 1) {
		const at = (start + step) % rows.length;
		const row = rows[at];
		if (!row.heading && !row.disabled && row.label.trim().toLowerCase().startsWith(needle)) return at;
	}
	return -1;
}

function isManaged(el: EventTarget | null): el is HTMLSelectElement {
	return el instanceof HTMLSelectElement && !el.disabled && !el.multiple && el.size <= 1;
}

function rowsOf(select: HTMLSelectElement): MenuRow[] {
	const rows: MenuRow[] = [];
	for (const child of Array.from(select.children)) {
		if (child instanceof HTMLOptGroupElement) {
			if (child.hidden) continue;
			rows.push({ label: child.label, disabled: true, heading: true });
			for (const option of Array.from(child.children)) {
				if (option instanceof HTMLOptionElement && !option.hidden) {
					rows.push({
						label: option.label || option.text,
						disabled: option.disabled || child.disabled,
						heading: false,
						option
					});
				}
			}
		} else if (child instanceof HTMLOptionElement && !child.hidden) {
			rows.push({ label: child.label || child.text, disabled: child.disabled, heading: false, option: child });
		}
	}
	return rows;
}

function choose(select: HTMLSelectElement, option: HTMLOptionElement): void {
	if (select.value === option.value && option.selected) return;
	option.selected = true;
	select.dispatchEvent(new Event('input', { bubbles: true }));
	select.dispatchEvent(new Event('change', { bubbles: true }));
}

function stepOption(select: HTMLSelectElement, delta: 1 | -1): void {
	const options = Array.from(select.options).filter((o) => !o.disabled && !o.hidden);
	const at = options.findIndex((o) => o.selected);
	const next = options[at + delta];
	if (next) choose(select, next);
}

/** Installs the menus on the document; returns the function that removes them. */
export function installSelectMenus(doc: Document = document): () => void {
	let counter = 0;
	let open: {
		select: HTMLSelectElement;
		el: HTMLDivElement;
		rows: MenuRow[];
		highlight: number;
		close: () => void;
	} | null = null;
	let buffer = '';
	let lastTyped = 0;

	const render = () => {
		if (!open) return;
		const { el, rows, highlight } = open;
		Array.from(el.children).forEach((child, i) => child.classList.toggle('highlighted', i === highlight));
		(el.children[highlight] as HTMLElement | undefined)?.scrollIntoView?.({ block: 'nearest' });
		if (rows[highlight]) el.setAttribute('aria-activedescendant', `${el.id}-${highlight}`);
	};

	const enabledIndex = (from: number, delta: 1 | -1, rows: MenuRow[]) => {
		for (let i = from; i >= 0 && i < rows.length; i += delta) if (!rows[i].heading && !rows[i].disabled) return i;
		return -1;
	};

	function openMenu(select: HTMLSelectElement) {
		closeMenu();
		const rows = rowsOf(select);
		const el = doc.createElement('div');
		counter += 1;
		el.id = `select-menu-${counter}`;
		el.className = 'select-menu';
		el.setAttribute('role', 'listbox');
		const labelled = select.getAttribute('aria-label') ?? select.labels?.[0]?.textContent ?? '';
		if (labelled) el.setAttribute('aria-label', labelled.trim());
		const style = getComputedStyle(select);
		el.style.fontFamily = style.fontFamily;
		el.style.fontSize = style.fontSize;
		rows.forEach((row, i) => {
			const item = doc.createElement('div');
			item.id = `${el.id}-${i}`;
			item.textContent = row.label;
			if (row.heading) item.className = 'select-menu-group';
			else {
				item.setAttribute('role', 'option');
				item.setAttribute('aria-selected', String(!!row.option?.selected));
				if (row.disabled) item.setAttribute('aria-disabled', 'true');
				item.addEventListener('mousemove', () => {
					if (open && !row.disabled) {
						open.highlight = i;
						render();
					}
				});
				item.addEventListener('mousedown', (e) => {
					e.preventDefault();
					if (!row.disabled && row.option) pick(row.option);
				});
			}
			el.appendChild(item);
		});
		doc.body.appendChild(el);
		const rect = select.getBoundingClientRect();
		const root = getComputedStyle(doc.documentElement);
		const px = (n: string) => parseFloat(root.getPropertyValue(n)) || 0;
		const view = { w: window.innerWidth, h: window.innerHeight };
		const room = view.w - px('--safe-right') - rect.left - 16;
		el.style.minWidth = `${rect.width}px`;
		el.style.maxWidth = `${Math.max(rect.width, room)}px`;
		el.style.maxHeight = `${MAX_HEIGHT}px`;
		const height = Math.min(el.scrollHeight, MAX_HEIGHT);
		const below = view.h - px('--safe-bottom') - rect.bottom - 4;
		const above = rect.top - px('--safe-top') - 4;
		const top = height <= below || below >= above ? rect.bottom + 4 : rect.top - 4 - height;
		const left = Math.min(Math.max(rect.left, px('--safe-left') + 8), view.w - px('--safe-right') - 8 - el.offsetWidth);
		el.style.top = `${top}px`;
		el.style.left = `${Math.max(left, px('--safe-left') + 8)}px`;
		const current = rows.findIndex((r) => r.option?.selected);
		const highlight = current >= 0 ? current : enabledIndex(0, 1, rows);
		const onOutside = (e: Event) => {
			if (!el.contains(e.target as Node) && e.target !== select) closeMenu();
		};
		const onScroll = (e: Event) => {
			if (!el.contains(e.target as Node)) closeMenu();
		};
		doc.addEventListener('mousedown', onOutside, true);
		doc.addEventListener('scroll', onScroll, true);
		window.addEventListener('resize', closeMenu);
		window.addEventListener('blur', closeMenu);
		open = {
			select,
			el,
			rows,
			highlight,
			close: () => {
				doc.removeEventListener('mousedown', onOutside, true);
				doc.removeEventListener('scroll', onScroll, true);
				window.removeEventListener('resize', closeMenu);
				window.removeEventListener('blur', closeMenu);
				el.remove();
			}
		};
		select.setAttribute('aria-controls', el.id);
		select.setAttribute('aria-expanded', 'true');
		select.focus();
		render();
	}

	function closeMenu() {
		if (!open) return;
		open.select.setAttribute('aria-expanded', 'false');
		open.close();
		open = null;
	}

	function pick(option: HTMLOptionElement) {
		const select = open?.select;
		closeMenu();
		if (select) choose(select, option);
	}

	const onMouseDown = (e: MouseEvent) => {
		if (e.button !== 0 || !isManaged(e.target)) return;
		e.preventDefault();
		const select = e.target;
		if (open?.select === select) closeMenu();
		else openMenu(select);
	};

	const onKeyDown = (e: KeyboardEvent) => {
		if (!isManaged(e.target)) return;
		const select = e.target;
		const handled = () => {
			e.preventDefault();
			e.stopPropagation();
		};
		if (!open || open.select !== select) {
			if (e.ctrlKey || e.metaKey) return;
			if (
				e.key === 'F4' ||
				e.key === ' ' ||
				e.key === 'Enter' ||
				(e.altKey && (e.key === 'ArrowDown' || e.key === 'ArrowUp'))
			) {
				handled();
				openMenu(select);
			} else if ((e.key === 'ArrowDown' || e.key === 'ArrowUp') && !e.shiftKey) {
				handled();
				stepOption(select, e.key === 'ArrowDown' ? 1 : -1);
			}
			return;
		}
		const state = open;
		const move = (target: number) => {
			if (target >= 0) state.highlight = target;
			render();
		};
		const now = Date.now();
		const recentlyTyped = now - lastTyped < TYPE_AHEAD_MS;
		if (e.key === 'ArrowUp' && e.altKey) {
			handled();
			const row = state.rows[state.highlight];
			if (row?.option) pick(row.option);
		} else if (e.key === 'ArrowDown') {
			handled();
			move(enabledIndex(state.highlight + 1, 1, state.rows));
		} else if (e.key === 'ArrowUp') {
			handled();
			move(enabledIndex(state.highlight - 1, -1, state.rows));
		} else if (e.key === 'Home' || e.key === 'End') {
			handled();
			move(e.key === 'Home' ? enabledIndex(0, 1, state.rows) : enabledIndex(state.rows.length - 1, -1, state.rows));
		} else if (e.key === 'PageDown' || e.key === 'PageUp') {
			handled();
			const delta = e.key === 'PageDown' ? 1 : -1;
			let at = state.highlight;
			for (let n = 0; n < 10; n += 1) {
				const next = enabledIndex(at + delta, delta, state.rows);
				if (next < 0) break;
				at = next;
			}
			move(at);
		} else if (e.key === 'Enter' || (e.key === ' ' && !recentlyTyped)) {
			handled();
			const row = state.rows[state.highlight];
			if (row?.option) pick(row.option);
			else closeMenu();
		} else if (e.key === 'Escape') {
			handled();
			closeMenu();
		} else if (e.key === 'Tab') {
			closeMenu();
		} else if (e.key.length === 1 && !e.ctrlKey && !e.metaKey && !e.altKey) {
			handled();
			buffer = recentlyTyped ? buffer + e.key : e.key;
			lastTyped = now;
			move(typeAheadTarget(state.rows, state.highlight, buffer));
		}
	};

	doc.addEventListener('mousedown', onMouseDown, true);
	doc.addEventListener('keydown', onKeyDown, true);
	return () => {
		closeMenu();
		doc.removeEventListener('mousedown', onMouseDown, true);
		doc.removeEventListener('keydown', onKeyDown, true);
	};
}
