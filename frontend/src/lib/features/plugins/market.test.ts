// The marketplace view reads the registry address before it asks for the list, so the first list
// comes from the registry whose address the field shows.
import { describe, expect, it, vi } from 'vitest';

const calls: string[] = [];
let releaseAddress: () => void = () => {};
// When set, the next fetch waits like a silent registry: it answers "Cancelled." once its signal aborts.
let stall = false;

vi.mock('$lib/api/plugins', () => ({
	marketplaceLoadUrl: () =>
		new Promise<string>((resolve) => {
			calls.push('load_url');
			releaseAddress = () => resolve('https://stored.example/feed.json');
		}),
	marketplaceGetUrl: async () => 'https://default.example/feed.json',
	marketplaceFetch: async (signal?: AbortSignal) => {
		calls.push('fetch');
		if (stall)
			return new Promise((_, reject) => signal?.addEventListener('abort', () => reject(new Error('Cancelled.'))));
		return [{ id: 'a', name: 'A', version: '1.0.0' }];
	}
}));
vi.mock('./plugins.svelte', () => ({ pluginList: { plugins: [], load: async () => {} } }));

const { Marketplace } = await import('./market.svelte');

describe('opening the marketplace', () => {
	it('fetches the list only after the stored address was read, and shows that address first', async () => {
		const market = new Marketplace();
		const shown: string[] = [];
		const opened = market.open(() => shown.push(market.url));
		await vi.waitFor(() => expect(calls).toEqual(['load_url']));
		await Promise.resolve();
		expect(calls).toEqual(['load_url']);
		releaseAddress();
		await opened;
		expect(calls).toEqual(['load_url', 'fetch']);
		expect(shown).toEqual(['https://stored.example/feed.json']);
		expect(market.entries.map((e) => e.id)).toEqual(['a']);
	});
});

describe('leaving the marketplace', () => {
	it('gives up a list the registry never sends: no spinner and no failure stay, and the next opening reads it', async () => {
		const market = new Marketplace();
		stall = true;
		const loading = market.load();
		await vi.waitFor(() => expect(market.loading).toBe(true));
		market.stop();
		await loading;
		expect(market.loading).toBe(false);
		expect(market.error).toBeNull();
		stall = false;
		await market.load();
		expect(market.loading).toBe(false);
		expect(market.entries.map((e) => e.id)).toEqual(['a']);
	});
});
