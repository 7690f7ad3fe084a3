// The tunnels panel's list and actions. The list outlives the panel (it is shown again when the
// sidebar comes back to it), and a removed tunnel stays hidden for the life of the page: the back
// end keeps every record until it exits and has no command that deletes one.
import * as api from '$lib/api/tunnels';
import type { TunnelInfo, TunnelRequest } from '$lib/api/tunnels';
import { translate } from '$lib/i18n/catalogue.svelte';
import { errorText } from '$lib/ipc';
import { toast, type ToastType } from '$lib/stores/toasts.svelte';
import { checkForm, type TunnelForm } from './tunnel-rules';

/** The commands the list uses (the test gives its own). */
export interface TunnelCommands {
	list(): Promise<TunnelInfo[]>;
	create(request: TunnelRequest): Promise<TunnelInfo>;
	start(id: string): Promise<null>;
	stop(id: string): Promise<null>;
}

export type Notify = (message: string, type: ToastType) => void;

export class TunnelList {
	tunnels = $state<TunnelInfo[]>([]);
	loading = $state(false);
	/** Why the last load failed (the back end's sentence), or null. */
	loadError = $state<string | null>(null);
	creating = $state(false);
	/** Tunnels with a start, stop or removal under way: their buttons wait for it. */
	busy = $state<string[]>([]);
	private readonly hidden = new Set<string>();

	constructor(
		private readonly commands: TunnelCommands,
		private readonly notify: Notify
	) {}

	async load(): Promise<void> {
		this.loading = true;
		try {
			const all = await this.commands.list();
			this.tunnels = all.filter((t) => !this.hidden.has(t.id));
			this.loadError = null;
		} catch (error) {
			console.error('Failed to load tunnels:', error);
			this.loadError = errorText(error);
		} finally {
			this.loading = false;
		}
	}

	/** Checks and sends the form; true when the tunnel was made (the form may close). */
	async create(form: TunnelForm, connectionId: string | null | undefined): Promise<boolean> {
		if (this.creating) return false;
		const checked = checkForm(form, connectionId);
		if ('refusal' in checked) {
			this.notify(translate(checked.refusal), 'error');
			return false;
		}
		this.creating = true;
		try {
			const made = await this.commands.create(checked.request);
			if (!this.hidden.has(made.id) && !this.tunnels.some((t) => t.id === made.id)) this.tunnels.push(made);
			this.notify(translate('tunnel.created_toast', { port: made.local_port }), 'success');
			return true;
		} catch (error) {
			this.notify(translate('toast.tunnel_create_failed', { error: errorText(error) }), 'error');
			return false;
		} finally {
			this.creating = false;
		}
	}

	async start(id: string): Promise<void> {
		await this.act(id, async (tunnel) => {
			try {
				await this.commands.start(id);
			} catch (error) {
				this.notify(translate('toast.tunnel_start_failed', { error: errorText(error) }), 'error');
				return;
			}
			this.setActive(id, true);
			this.notify(translate('tunnel.started_toast', { port: tunnel.local_port }), 'success');
		});
	}

	async stop(id: string): Promise<void> {
		await this.act(id, async (tunnel) => {
			if (await this.stopQuietly(id))
				this.notify(translate('tunnel.stopped_toast', { port: tunnel.local_port }), 'info');
		});
	}

	/**
	 * Takes the tunnel off the list for the rest of the page's life. An active one is stopped first,
	 * so that no port stays open behind a row the user no longer sees; when that stop fails the row
	 * stays.
	 */
	async remove(id: string): Promise<void> {
		await this.act(id, async (tunnel) => {
			if (tunnel.active && !(await this.stopQuietly(id))) return;
			this.hidden.add(id);
			this.tunnels = this.tunnels.filter((t) => t.id !== id);
			this.notify(translate('tunnel.removed_toast'), 'info');
		});
	}

	isBusy(id: string): boolean {
		return this.busy.includes(id);
	}

	/** Stops the tunnel and marks it inactive; on failure toasts the reason and answers false. */
	private async stopQuietly(id: string): Promise<boolean> {
		try {
			await this.commands.stop(id);
		} catch (error) {
			this.notify(translate('toast.tunnel_stop_failed', { error: errorText(error) }), 'error');
			return false;
		}
		this.setActive(id, false);
		return true;
	}

	private setActive(id: string, active: boolean): void {
		const tunnel = this.tunnels.find((t) => t.id === id);
		if (tunnel) tunnel.active = active;
	}

	/** Runs one action on a listed tunnel, one at a time per tunnel. */
	private async act(id: string, action: (tunnel: TunnelInfo) => Promise<void>): Promise<void> {
		const tunnel = this.tunnels.find((t) => t.id === id);
		if (!tunnel || this.busy.includes(id)) return;
		this.busy.push(id);
		try {
			await action({ ...tunnel });
		} finally {
			this.busy = this.busy.filter((b) => b !== id);
		}
	}
}

/** The page's one list, on the real commands and toasts. */
export const tunnelList = new TunnelList(
	{ list: api.tunnelList, create: api.tunnelCreate, start: api.tunnelStart, stop: api.tunnelStop },
	(message, type) => toast(message, type)
);
