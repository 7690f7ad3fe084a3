// Exports of a table or a query result to a file the user picks: the save dialog (or the page's
// own path field without one), `db_export`, and a toast with the rows written.
import { dbApi as db } from '$lib/api/db';
import type { ExportFormat, ExportSource } from '$lib/api/db';
import { currentLocale, t } from '$lib/i18n/catalogue.svelte';
import { errorText } from '$lib/ipc';
import { chooseSavePath } from '$lib/shell/save-path';
import { toast } from '$lib/stores/toasts.svelte';

export type { ExportFormat } from '$lib/api/db';

export const EXPORT_FORMATS: readonly ExportFormat[] = ['csv', 'json', 'sql'];

/** What is exported, and from where: a table, or the rows of a query. */
export type ExportRequest = { connId: string; database: string; schema: string | null } & ExportSource;

const FILTER_NAMES: Record<ExportFormat, string> = { csv: 'CSV', json: 'JSON', sql: 'SQL' };

/** The file name offered: "<table>.<ext>", or "result.<ext>" for a query's rows. */
export function exportFileName(source: ExportSource, format: ExportFormat): string {
	const base = source.table !== undefined ? source.table.replace(/[/\\]/g, '_') : 'result';
	return `${base}.${format}`;
}

export async function exportRows(request: ExportRequest, format: ExportFormat): Promise<void> {
	const { connId, database, schema, ...source } = request;
	const sent: ExportSource = source.table !== undefined ? { table: source.table } : { query: source.query };
	try {
		const path = await chooseSavePath(exportFileName(sent, format), [
			{ name: FILTER_NAMES[format], extensions: [format] }
		]);
		if (!path) return;
		const rows = await db.dbExport({ id: connId, database, schema }, sent, format, path);
		toast(t('db.exported', { n: rows.toLocaleString(currentLocale()), count: rows, path }), 'success');
	} catch (error) {
		toast(errorText(error), 'error', 6000);
	}
}
