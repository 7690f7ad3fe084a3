// Exports of a table or a query result to a file the user picks.
import { t } from '$lib/i18n/catalogue.svelte';
import { toast } from '$lib/stores/toasts.svelte';

export type ExportFormat = 'csv' | 'json' | 'sql';

export const EXPORT_FORMATS: readonly ExportFormat[] = ['csv', 'json', 'sql'];

/** What is exported: a table, or the rows of a query. */
export type ExportSource =
	| { connId: string; database: string; schema: string | null; table: string }
	| { connId: string; database: string; schema: string | null; query: string };

export async function exportRows(_source: ExportSource, _format: ExportFormat): Promise<void> {
	toast(t('db.tool_not_built'), 'info', 6000);
}
