// The table-data tab's rules: sort order by clicks, page sizes, the footer's numbers, and the
// short row counts of the tree.
import type { SortKey } from '$lib/api/db';

export const PAGE_SIZES = [100, 200, 500, 1000] as const;
export const DEFAULT_PAGE_SIZE = 200;

/**
 * The order after a click on `column`. A plain click sorts by that column alone: ascending, then
 * descending, then unsorted when it was the only one. Shift adds it to the order or cycles it in
 * place (ascending → descending → removed).
 */
export function nextOrder(order: readonly SortKey[], column: string, shift: boolean): SortKey[] {
	const at = order.findIndex((key) => key.column === column);
	if (!shift) {
		if (at < 0 || order.length > 1) return [{ column, desc: false }];
		return order[at].desc ? [] : [{ column, desc: true }];
	}
	if (at < 0) return [...order, { column, desc: false }];
	if (!order[at].desc) return order.map((key, i) => (i === at ? { column, desc: true } : key));
	return order.filter((_, i) => i !== at);
}

/** The footer's row range: from and to count from 1; a page without rows shows 0–0. */
export function rowRange(offset: number, rowsOnPage: number): { from: number; to: number } {
	return rowsOnPage === 0 ? { from: 0, to: 0 } : { from: offset + 1, to: offset + rowsOnPage };
}

/** Next is offered only after a full page. */
export function hasNextPage(rowsOnPage: number, pageSize: number): boolean {
	return rowsOnPage >= pageSize;
}

/** A row count in the tree: 999, 1.5k, 2.5M. */
export function shortCount(n: number): string {
	if (n < 1000) return String(n);
	if (n < 1_000_000) return `${(n / 1000).toFixed(1)}k`;
	return `${(n / 1_000_000).toFixed(1)}M`;
}
