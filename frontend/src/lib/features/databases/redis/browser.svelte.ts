// One Redis tab's state: the selected database, the key list with its scan cursor, and the key
// shown with its preview; the edits of keys go through `change` and keep the list in step.
import { dbApi as db } from '$lib/api/db';
import type { RedisKeyEntry, RedisKeyPreview } from '$lib/api/db';
import { errorText } from '$lib/ipc';
import { toast } from '$lib/stores/toasts.svelte';
import { change } from './redis-command';
import {
	SCAN_COUNT,
	addMemberArgs,
	commandArgs,
	databaseChoices,
	mergeKeys,
	saveStringArgs,
	scanBatch,
	scanPattern,
	ttlArgs,
	type KeyKind,
	type Member
} from './redis-rules';

export class RedisBrowser {
	databases = $state.raw<[number, number][]>([]);
	db = $state(0);
	pattern = $state('*');
	keys = $state.raw<RedisKeyEntry[]>([]);
	/** Where loading more continues; "0" when the scan is complete. */
	cursor = $state('0');
	scanning = $state(false);
	scanned = $state(false);
	selected = $state<string | null>(null);
	preview = $state.raw<RedisKeyPreview | null>(null);
	previewError = $state<string | null>(null);
	private scanTicket = 0;
	private previewTicket = 0;
	/** The bytes (hex digits) of each listed key that is not UTF-8, by the text it is shown as. */
	private keyBytes = new Map<string, string>();

	constructor(
		readonly connId: string,
		defaultDb: number
	) {
		this.db = defaultDb;
		this.databases = [[defaultDb, 0]];
	}

	async loadDatabases(): Promise<void> {
		try {
			this.databases = databaseChoices(await db.dbRedisDatabases(this.connId), this.db);
		} catch {
			this.databases = databaseChoices(null, this.db);
		}
	}

	/** Switches the database: the list is scanned afresh and nothing is selected. */
	async useDatabase(n: number): Promise<void> {
		this.db = n;
		this.close();
		await this.scan();
	}

	/** Loads the list from the start (`more`: continues from the last cursor). */
	async scan(more = false): Promise<void> {
		const mine = ++this.scanTicket;
		const pattern = scanPattern(this.pattern);
		const dbNumber = this.db;
		this.scanning = true;
		try {
			const batch = await scanBatch(
				(cursor) => db.dbRedisScan(this.connId, dbNumber, pattern, cursor, SCAN_COUNT),
				more ? this.cursor : '0'
			);
			if (mine !== this.scanTicket) return;
			this.keys = more ? mergeKeys(this.keys, batch.keys) : mergeKeys([], batch.keys);
			if (!more) this.keyBytes.clear();
			for (const entry of batch.keys) if (entry.keyBytes !== null) this.keyBytes.set(entry.key, entry.keyBytes);
			this.cursor = batch.cursor;
			this.scanned = true;
		} catch (error) {
			if (mine === this.scanTicket) toast(errorText(error), 'error', 6000);
		} finally {
			if (mine === this.scanTicket) this.scanning = false;
		}
	}

	get complete(): boolean {
		return this.cursor === '0';
	}

	async open(key: string): Promise<void> {
		this.selected = key;
		await this.reload();
	}

	close(): void {
		this.previewTicket++;
		this.selected = null;
		this.preview = null;
		this.previewError = null;
	}

	/** Reads the selected key again; its entry in the list takes the new time to live. */
	async reload(): Promise<void> {
		const key = this.selected;
		if (key === null) return;
		const mine = ++this.previewTicket;
		try {
			const preview = await db.dbRedisGet(this.connId, this.db, key, this.keyBytes.get(key) ?? null);
			if (mine !== this.previewTicket) return;
			this.preview = preview;
			this.previewError = null;
			this.keys = this.keys.map((entry) => (entry.key === key ? { ...entry, ttlMs: preview.ttlMs } : entry));
		} catch (error) {
			if (mine !== this.previewTicket) return;
			this.preview = null;
			this.previewError = errorText(error);
		}
	}

	/** A key that is not UTF-8 goes as its bytes: its shown text would name another key. */
	private run(args: string[], quiet = false): Promise<boolean> {
		return change(this.connId, this.db, commandArgs(args, this.keyBytes), quiet);
	}

	async saveString(key: string, value: string): Promise<void> {
		if (await this.run(saveStringArgs(key, value))) await this.reload();
	}

	async setTtl(key: string, seconds: string): Promise<void> {
		if (await this.run(ttlArgs(key, seconds))) await this.reload();
	}

	async addMember(kind: KeyKind, key: string, member: Member): Promise<boolean> {
		const ok = await this.run(addMemberArgs(kind, key, member));
		if (ok) await this.reload();
		return ok;
	}

	async rename(key: string, to: string): Promise<boolean> {
		if (to === '' || to === key || !(await this.run(['RENAME', key, to]))) return false;
		const gone = this.keys.filter((entry) => entry.key !== to);
		this.keys = gone.map((entry) => (entry.key === key ? { ...entry, key: to, keyBytes: null } : entry));
		this.keyBytes.delete(key);
		this.keyBytes.delete(to);
		if (this.selected === key) await this.open(to);
		return true;
	}

	async remove(key: string): Promise<boolean> {
		if (!(await this.run(['DEL', key]))) return false;
		this.keys = this.keys.filter((entry) => entry.key !== key);
		this.keyBytes.delete(key);
		if (this.selected === key) this.close();
		return true;
	}

	/** Makes a key with its first member, then scans the list again and opens it. */
	async create(kind: KeyKind, key: string, member: Member): Promise<boolean> {
		if (key === '' || !(await this.run(addMemberArgs(kind, key, member)))) return false;
		await this.scan();
		await this.open(key);
		return true;
	}
}
