// A DevOps tool's page beside the terminals, as its area declares it in its own `tool-page.ts`:
// the tool's name (also the page's and the `devopsTools` setting's), its label, icon and
// description in the catalogue, the program of this device it runs (its status line then comes
// from `toolchain_check`), its place in the page picker, and its code, loaded on first show.
import type { Component } from 'svelte';
import type { IconName } from '$lib/components/icons';
import type { Tool } from '$lib/api/generated/contract';

export type PageModule = { default: Component };

export interface ToolPage {
	readonly id: Tool;
	readonly labelKey: string;
	readonly descKey: string;
	readonly icon: IconName;
	readonly program?: string;
	/** Where the page sits in the picker, smallest first. */
	readonly order: number;
	readonly load: () => Promise<PageModule>;
}
