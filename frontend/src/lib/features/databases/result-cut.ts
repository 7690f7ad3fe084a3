// Why a query tab's result holds fewer rows than the statement gave: the tab's row cap, or the size
// of one message to the page, at which the back end ends a reply's rows (the rows of a reply take
// at most 15 MiB) whatever the row cap.
import type { QueryResult } from '$lib/api/db';

/** The most rows a query tab asks for per result. */
export const QUERY_MAX_ROWS = 1000;

/** True when `result` was cut at the message size: it is truncated with fewer rows than the cap it
 * was asked with (a result cut at its row cap holds exactly that many). */
export function cutAtMessageSize(result: Pick<QueryResult, 'rows' | 'truncated'>, maxRows: number): boolean {
	return result.truncated && result.rows.length < maxRows;
}
