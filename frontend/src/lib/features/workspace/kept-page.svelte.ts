// A tool's page beside the terminals (databases, containers, Kubernetes, OpenTofu, Ansible): its
// code loads the first time the page is shown while the tool is on, and the page then stays,
// hidden behind the others, so that its connections and tabs survive a page switch. Switching the
// tool off drops it.
import type { PageModule } from '$lib/pages';

export type { PageModule };
import { settings } from '$lib/stores/settings.svelte';
import { shell } from '$lib/stores/ui.svelte';

export class KeptPage {
	/** The tool's name, which is also its page's. */
	readonly tool: string;
	private readonly load: () => Promise<PageModule>;
	/** The page's code once asked for (null before it was first shown, and while the tool is off). */
	module = $state<Promise<PageModule> | null>(null);

	constructor(tool: string, load: () => Promise<PageModule>) {
		this.tool = tool;
		this.load = load;
	}

	/** The tool is on in the settings. */
	get on(): boolean {
		return settings.devopsTools.includes(this.tool);
	}

	/** The page is the one shown. */
	get shown(): boolean {
		return this.on && shell.page === this.tool;
	}

	/** Loads or drops the page as the settings and the shown page ask; run from an effect. */
	sync(): void {
		if (!this.on) this.module = null;
		else if (this.shown && !this.module) this.module = this.load();
	}
}
