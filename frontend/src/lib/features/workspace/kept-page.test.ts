import { afterEach, describe, expect, it, vi } from 'vitest';
import { settings } from '$lib/stores/settings.svelte';
import { shell } from '$lib/stores/ui.svelte';
import { KeptPage, type PageModule } from './kept-page.svelte';

describe('KeptPage', () => {
	const before = { tools: [...settings.devopsTools], page: shell.page };
	afterEach(() => {
		settings.devopsTools = [...before.tools];
		shell.page = before.page;
	});

	it('loads a page once, when first shown while its tool is on, keeps it, and drops it with the tool', () => {
		const module: Promise<PageModule> = Promise.resolve({ default: (() => {}) as never });
		const load = vi.fn(() => module);
		const page = new KeptPage('tofu', load);
		const steps: { tools: string[]; shown: string; loaded: boolean; shownNow: boolean }[] = [
			{ tools: [], shown: 'tofu', loaded: false, shownNow: false },
			{ tools: ['tofu'], shown: 'terminal', loaded: false, shownNow: false },
			{ tools: ['tofu'], shown: 'tofu', loaded: true, shownNow: true },
			{ tools: ['tofu'], shown: 'terminal', loaded: true, shownNow: false },
			{ tools: ['tofu', 'ansible'], shown: 'ansible', loaded: true, shownNow: false },
			{ tools: ['ansible'], shown: 'ansible', loaded: false, shownNow: false }
		];
		for (const step of steps) {
			settings.devopsTools = step.tools;
			shell.page = step.shown;
			page.sync();
			expect(page.module !== null, JSON.stringify(step)).toBe(step.loaded);
			expect(page.shown, JSON.stringify(step)).toBe(step.shownNow);
		}
		expect(load).toHaveBeenCalledTimes(1);
	});
});
