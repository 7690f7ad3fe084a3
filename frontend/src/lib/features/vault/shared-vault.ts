// A shared vault lives in a cloud database made for it before the vault itself.
import { invoke } from '$lib/ipc';

/** "vault-<name lower-cased, anything outside a-z and 0-9 as a hyphen>-<milliseconds>". */
export function sharedDatabaseName(name: string, nowMs: number = Date.now()): string {
	return `vault-${name.toLowerCase().replace(/[^a-z0-9]/g, '-')}-${nowMs}`;
}

export async function createSharedDatabase(name: string): Promise<{ url: string; token: string }> {
	const database = await invoke('turso_create_database', { db_name: sharedDatabaseName(name) });
	const token = await invoke('turso_create_database_token', { db_name: database.name });
	return { url: `libsql://${database.hostname}`, token };
}
