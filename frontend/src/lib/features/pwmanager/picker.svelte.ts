// The entry picker's loading: one full listing (kept while the dialog is open) filtered locally
// when it is complete, else searches on the back end after a quiet pause. One request at a time;
// a request asked for meanwhile runs afterwards for the then current search.
import type { PassboltEntry } from '$lib/api/generated/contract';
import { errorText } from '$lib/ipc';
import { callList, type ListCall } from './status.svelte';
import { filterEntries, LIST_CAP, SEARCH_DELAY_MS } from './rules';

export class PickerLoader {
	provider = $state('');
	search = $state('');
	shown = $state<PassboltEntry[]>([]);
	selected = $state(0);
	loading = $state(false);
	error = $state<string | null>(null);

	#cache: PassboltEntry[] | null = null;
	#complete = false;
	#lastServerSearch: string | null = null;
	#seq = 0;
	#inFlight = false;
	#pending = false;
	#timer: ReturnType<typeof setTimeout> | null = null;

	constructor(private readonly call: ListCall = callList) {}

	/** Opens on `provider` with an empty search. */
	open(provider: string): void {
		this.provider = provider;
		this.search = '';
		this.reset();
		void this.load(false);
	}

	/** Another provider: a fresh listing for the current search. */
	choose(provider: string): void {
		this.provider = provider;
		this.reset();
		void this.load(false);
	}

	close(): void {
		this.reset();
	}

	reset(): void {
		this.#seq += 1;
		this.#inFlight = false;
		this.#pending = false;
		this.loading = false;
		this.#cache = null;
		this.#complete = false;
		this.#lastServerSearch = null;
		this.shown = [];
		this.error = null;
		this.selected = 0;
		if (this.#timer) clearTimeout(this.#timer);
		this.#timer = null;
	}

	refresh(): Promise<void> {
		return this.load(true);
	}

	/** The search box changed. */
	typed(text: string): void {
		this.search = text;
		if (this.#timer) clearTimeout(this.#timer);
		const delay = this.#cache && this.#complete ? 0 : SEARCH_DELAY_MS;
		this.#timer = setTimeout(() => {
			this.#timer = null;
			if (!this.#cache) this.#pending = true;
			else if (this.#complete) this.#showLocal();
			else void this.load(false);
		}, delay);
	}

	move(by: number): void {
		if (!this.shown.length) return;
		this.selected = Math.min(this.shown.length - 1, Math.max(0, this.selected + by));
	}

	#showLocal(): void {
		this.shown = filterEntries(this.#cache ?? [], this.search);
		this.selected = 0;
	}

	async load(refresh: boolean): Promise<void> {
		if (this.#inFlight) {
			this.#pending = true;
			return;
		}
		const full = this.#cache === null || refresh;
		const trimmed = this.search.trim();
		const query = full ? null : trimmed || null;
		const seq = ++this.#seq;
		const hadPending = this.#pending;
		this.#pending = false;
		this.#inFlight = true;
		this.loading = true;
		this.error = null;
		let ok = false;
		try {
			const answer = await this.call(this.provider, query, refresh ? true : null);
			if (seq !== this.#seq) return;
			const list = Array.isArray(answer) ? answer : [];
			if (full) {
				this.#cache = list;
				this.#complete = list.length < LIST_CAP;
				// The full listing stands for the blank search: no search follows it for blank text.
				this.#lastServerSearch = '';
				this.shown = filterEntries(list, this.search);
			} else {
				this.#lastServerSearch = trimmed;
				this.shown = list;
			}
			this.selected = 0;
			ok = true;
		} catch (e) {
			if (seq !== this.#seq) return;
			this.shown = [];
			this.error = errorText(e);
		} finally {
			if (seq === this.#seq) {
				this.#inFlight = false;
				this.loading = false;
			}
		}
		const pending = hadPending || this.#pending;
		this.#pending = false;
		if (ok && (full || pending) && this.#cache && !this.#complete && this.search.trim() !== this.#lastServerSearch) {
			await this.load(false);
		} else if (ok && pending && this.#cache && this.#complete) {
			this.#showLocal();
		}
	}
}
