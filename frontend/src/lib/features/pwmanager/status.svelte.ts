// Which password managers this device can use, for the page's lifetime: loaded on demand, and
// asked again at most every few seconds while none is usable.
import * as commands from '$lib/api/generated/commands';
import type { PassboltEntry, ProviderStatus } from '$lib/api/generated/contract';
import { errorText } from '$lib/ipc';
import { isUsable, providerName, STATUS_RETRY_MS } from './rules';

export type StatusCall = () => Promise<ProviderStatus[]>;
export type ListCall = (provider: string, query: string | null, refresh: boolean | null) => Promise<PassboltEntry[]>;

export const callStatus: StatusCall = () => commands.pwmanagerStatus();
export const callList: ListCall = (provider, query, refresh) => commands.pwmanagerList({ provider, query, refresh });

export class PwmStatus {
	list = $state<ProviderStatus[]>([]);
	loaded = $state(false);
	error = $state<string | null>(null);
	usable = $derived(this.list.filter(isUsable));

	#inFlight: Promise<void> | null = null;
	#seq = 0;
	#startedAt = Number.NEGATIVE_INFINITY;

	constructor(
		private readonly call: StatusCall = callStatus,
		private readonly now: () => number = () => Date.now()
	) {}

	get hasUsable(): boolean {
		return this.usable.length > 0;
	}

	displayName(id: string): string {
		return providerName(this.list, id);
	}

	/** The load in flight, nothing when the answer is fresh enough, else a new load. */
	ensure(): Promise<void> {
		if (this.#inFlight) return this.#inFlight;
		if (this.loaded && (this.hasUsable || this.now() - this.#startedAt < STATUS_RETRY_MS)) return Promise.resolve();
		return this.load();
	}

	load(): Promise<void> {
		const seq = ++this.#seq;
		this.#startedAt = this.now();
		const run = (async () => {
			try {
				const list = await this.call();
				if (seq !== this.#seq) return;
				this.list = Array.isArray(list) ? list : [];
				this.error = null;
			} catch (e) {
				if (seq !== this.#seq) return;
				this.list = [];
				this.error = errorText(e);
			} finally {
				if (seq === this.#seq) {
					this.loaded = true;
					this.#inFlight = null;
				}
			}
		})();
		this.#inFlight = run;
		return run;
	}
}

export const pwmStatus = new PwmStatus();
