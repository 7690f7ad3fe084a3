// The marketplace view's state: the registry's entries beside the installed versions, and the one
// install that may run at a time.
import { errorText, CommandError } from '$lib/ipc';
import * as api from '$lib/api/plugins';
import { marketEntries, type MarketEntry } from './plugin-rules';
import { pluginList } from './plugins.svelte';

export class Marketplace {
	entries = $state.raw<MarketEntry[]>([]);
	loading = $state(false);
	loaded = $state(false);
	error = $state<string | null>(null);
	/** The marketplace commands are not in this build. */
	missing = $state(false);
	/** The id of the entry being installed. */
	installing = $state<string | null>(null);
	/** The registry address as last read. */
	url = $state('');

	/** Installed versions by plugin id. */
	get installed(): Map<string, string> {
		return new Map(pluginList.plugins.map((p) => [p.manifest.id, p.manifest.version]));
	}

	/** The stored registry address, else the one in use, else empty. */
	async readUrl(): Promise<void> {
		for (const read of [api.marketplaceLoadUrl, api.marketplaceGetUrl]) {
			try {
				const answer = await read();
				if (typeof answer === 'string' && answer) {
					this.url = answer;
					return;
				}
			} catch {
				// The next source, then none.
			}
		}
		this.url = '';
	}

	/** On opening: the registry address first, then the list from that registry, so the list
	 * always comes from the address the field shows; `addressRead` runs between the two. */
	async open(addressRead: () => void = () => {}): Promise<void> {
		await this.readUrl();
		addressRead();
		await this.load();
	}

	/** Keeps a new registry address (trimmed, not empty); null when kept, else the sentence. */
	async saveUrl(text: string): Promise<string | null> {
		const url = text.trim();
		if (!url) return null;
		try {
			await api.marketplaceSetUrl(url);
			this.url = url;
			return null;
		} catch (error) {
			return errorText(error);
		}
	}

	/** Goes back to the default registry; null when done, else the sentence. */
	async resetUrl(): Promise<string | null> {
		try {
			await api.marketplaceResetUrl();
			await this.readUrl();
			return null;
		} catch (error) {
			return errorText(error);
		}
	}

	// The registry read under way; aborted when the marketplace is left or reads again, so that a
	// read stalled on the registry answers "Cancelled." and gives its place back.
	private reading = new AbortController();

	async load(): Promise<void> {
		this.reading.abort();
		const read = new AbortController();
		this.reading = read;
		this.loading = true;
		this.error = null;
		try {
			const [answer] = await Promise.all([api.marketplaceFetch(read.signal), pluginList.load()]);
			this.entries = marketEntries(answer);
			this.missing = false;
		} catch (error) {
			if (read.signal.aborted) return;
			this.missing = error instanceof CommandError && error.unavailable;
			this.error = errorText(error);
			this.entries = [];
		} finally {
			if (this.reading === read) {
				this.loading = false;
				this.loaded = true;
			}
		}
	}

	/** Gives up the registry read under way, if any (the marketplace was left). */
	stop(): void {
		this.reading.abort();
		this.loading = false;
	}

	/** Installs (or updates) an entry; done, or the failure's sentence. */
	async install(entry: MarketEntry): Promise<{ ok: true } | { ok: false; error: string }> {
		this.installing = entry.id;
		try {
			await api.marketplaceInstall(entry.raw);
			await pluginList.load();
			return { ok: true };
		} catch (error) {
			return { ok: false, error: errorText(error) };
		} finally {
			this.installing = null;
		}
	}
}

export const marketplace = new Marketplace();
