// A shared vault lives in a cloud database made for it before the vault itself.
import * as commands from '$lib/api/generated/commands';

/** "vault-<name lower-cased, anything outside a-z and 0-9 as a hyphen>-<milliseconds>". */
export function sharedDatabaseName(name: string, nowMs: number = Date.now()): string {
	return `vault-${name.toLowerCase().replace(/[^a-z0-9]/g, '-')}-${nowMs}`;
}

export async function createSharedDatabase(name: string): Promise<{ url: string; token: string }> {
	const database = await commands.tursoCreateDatabase({ db_name: sharedDatabaseName(name) });
	const token = await commands.tursoCreateDatabaseToken({ db_name: database.name });
	return { url: `libsql://${database.hostname}`, token };
}
