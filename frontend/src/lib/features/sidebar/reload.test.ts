import { describe, expect, it } from 'vitest';
import { serialReloader } from './sessions.svelte';

/** A load whose answers the test releases one by one; each answer is the number of changes it saw. */
function fakeList() {
	let changes = 0;
	const pending: (() => void)[] = [];
	let shown = -1;
	let calls = 0;
	const load = () => {
		calls += 1;
		const seen = changes;
		return new Promise<void>((resolve) => pending.push(() => ((shown = seen), resolve())));
	};
	return {
		load,
		change: () => (changes += 1),
		answer: async () => {
			pending.shift()?.();
			await new Promise((r) => setTimeout(r, 0));
		},
		get shown() {
			return shown;
		},
		get calls() {
			return calls;
		}
	};
}

describe('reloading the session tree', () => {
	it('a change made while a load runs is read by one more load after it', async () => {
		const list = fakeList();
		const reload = serialReloader(list.load);
		void reload(); // the first load reads the list before the change
		list.change(); // e.g. a folder created in "All vaults"
		const done = reload();
		await list.answer();
		expect(list.shown).toBe(0);
		await list.answer();
		await done;
		expect(list.shown).toBe(1);
		expect(list.calls).toBe(2);
	});

	it('requests during one load share a single extra load', async () => {
		const list = fakeList();
		const reload = serialReloader(list.load);
		void reload();
		list.change();
		void reload();
		list.change();
		const last = reload();
		await list.answer();
		await list.answer();
		await last;
		expect([list.calls, list.shown]).toEqual([2, 2]);
	});

	it('starts again after a failed load', async () => {
		let calls = 0;
		const reload = serialReloader(async () => {
			calls += 1;
			if (calls === 1) throw new Error('The vault is locked');
		});
		await expect(reload()).rejects.toThrow('The vault is locked');
		await reload();
		expect(calls).toBe(2);
	});
});
