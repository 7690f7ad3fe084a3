// What the tree's rows do beyond opening: definitions in a new query tab, SQL run from the tree
// (empty, drop) under the confirmation, and copying a name.
import { dbApi as db } from '$lib/api/db';
import type { DbObject, ObjectKind } from '$lib/api/db';
import { t } from '$lib/i18n/catalogue.svelte';
import { errorText } from '$lib/ipc';
import { toast } from '$lib/stores/toasts.svelte';
import { dbClient } from './client.svelte';
import { runGuarded } from './run-guard.svelte';

export const TREE_OWNER = '__tree__';

/** The tree's object groups in their order, with their catalogue keys. */
export const GROUPS: readonly { kind: ObjectKind; key: string }[] = [
	{ kind: 'table', key: 'db.group_tables' },
	{ kind: 'view', key: 'db.group_views' },
	{ kind: 'materializedView', key: 'db.group_materialized_views' },
	{ kind: 'function', key: 'db.group_functions' },
	{ kind: 'procedure', key: 'db.group_procedures' },
	{ kind: 'sequence', key: 'db.group_sequences' }
];

/** The catalogue key of an object kind's name ("Drop {{kind}}…"). */
export const KIND_KEYS: Record<ObjectKind, string> = {
	table: 'db.kind_table',
	view: 'db.kind_view',
	materializedView: 'db.kind_materialized_view',
	function: 'db.kind_function',
	procedure: 'db.kind_procedure',
	sequence: 'db.kind_sequence',
	trigger: 'db.kind_trigger'
};

/** Objects opened as table data (single click). */
export const opensRows = (kind: ObjectKind) => kind === 'table' || kind === 'view' || kind === 'materializedView';

/** Objects whose definition can be shown. */
export const hasDefinition = (kind: ObjectKind) => kind !== 'table' && kind !== 'sequence';

export async function showDefinition(connId: string, database: string, schema: string | null, object: DbObject) {
	try {
		const text = await db.dbDefinition({ id: connId, database, schema }, object.name, object.kind);
		dbClient.openQueryTab(connId, database, schema, text);
	} catch (error) {
		toast(errorText(error), 'error', 6000);
	}
}

/** Runs a statement from the tree; the database's lists are reloaded afterwards. */
export async function runFromTree(connId: string, database: string, sql: string) {
	const connection = dbClient.connection(connId);
	if (!connection) return;
	try {
		const outcome = await runGuarded(connection, { database, owner: TREE_OWNER, script: sql, maxRows: null });
		if (!outcome) return;
		if (outcome.error) toast(outcome.error.message, 'error', 8000);
		else toast(t('db.done'), 'success');
	} catch (error) {
		toast(errorText(error), 'error', 8000);
	}
	dbClient.dropCaches(connId, database);
}

export async function copyText(text: string) {
	try {
		await navigator.clipboard.writeText(text);
		toast(t('common.copied'), 'success');
	} catch (error) {
		toast(errorText(error), 'error');
	}
}
