// The containers page's state: the saved hosts and the terminal tabs' live connections, the opened
// engine of the chosen one, its lists, the section shown, the rows that are busy, the pending
// question and the compose output.
import {
	containerApi as api,
	type ComposeAction,
	type ComposeProject,
	type ContainerAction,
	type ContainerHost,
	type ContainerInfo,
	type EngineOpened,
	type ImageInfo,
	type NetworkInfo,
	type ResourceKind,
	type VolumeInfo
} from '$lib/api/container';
import { errorText } from '$lib/ipc';
import { translate } from '$lib/i18n/catalogue.svelte';
import { devopsBusy } from '$lib/features/devops/busy.svelte';
import { askIn, type PendingQuestion } from '$lib/features/devops/question';
import { tabStore } from '$lib/stores/tabs.svelte';
import { toast } from '$lib/stores/toasts.svelte';
import { isLiveHostId, liveHosts } from './live-hosts';
import { composeDoneText, composeQuestion, containerQuestion, resourceQuestion, type Question } from './actions';

export type Section = 'stacks' | 'containers' | 'images' | 'volumes' | 'networks';
export const SECTIONS: Section[] = ['stacks', 'containers', 'images', 'volumes', 'networks'];

export const HOST_KEY = 'quorv.containers.host';

function remembered(): string | null {
	try {
		return localStorage.getItem(HOST_KEY);
	} catch {
		return null;
	}
}

function remember(id: string): void {
	try {
		localStorage.setItem(HOST_KEY, id);
	} catch {
		// The choice is only a convenience.
	}
}

export type { PendingQuestion } from '$lib/features/devops/question';

class ContainersClient {
	hosts = $state<ContainerHost[]>([]);
	hostsLoaded = $state(false);
	hostsError = $state<string | null>(null);
	hostId = $state<string | null>(null);
	engine = $state<EngineOpened | null>(null);
	opening = $state(false);
	openError = $state<string | null>(null);
	containers = $state<ContainerInfo[]>([]);
	projects = $state<ComposeProject[]>([]);
	images = $state<ImageInfo[]>([]);
	volumes = $state<VolumeInfo[]>([]);
	networks = $state<NetworkInfo[]>([]);
	listsLoaded = $state(false);
	/** The sections whose lists have come for the host shown: the others have no count yet. */
	counted = $state<Partial<Record<Section, boolean>>>({});
	section = $state<Section>('stacks');
	listError = $state<string | null>(null);
	busy = $state<Record<string, boolean>>({});
	/** Compose actions running now (the DevOps page's busy test). */
	composing = $state(0);
	question = $state.raw<PendingQuestion | null>(null);
	hostDialog = $state<{ host: ContainerHost | null; n: number } | null>(null);
	output = $state<{ title: string; text: string } | null>(null);
	private refreshing = false;
	private again = false;
	private dialogs = 0;

	/** The open SSH connections of the terminal tabs, each with each engine (not saved). */
	get liveHosts(): ContainerHost[] {
		return liveHosts(tabStore.tabs);
	}

	/** What the host picker offers: the saved hosts, then the live connections. */
	get choices(): ContainerHost[] {
		return [...this.hosts, ...this.liveHosts];
	}

	get host(): ContainerHost | null {
		return this.choices.find((host) => host.id === this.hostId) ?? null;
	}

	get key(): string | null {
		return this.engine?.key ?? null;
	}

	// The open and the lists asked of the host shown; aborted when that host is closed or another
	// one opens, so that calls stalled on it answer "Cancelled." and give their places back.
	private lists = new AbortController();

	private endLists(): void {
		this.lists.abort();
		this.lists = new AbortController();
	}

	/** Loads the hosts and opens the one shown before, else the remembered one, else the first. */
	async load(): Promise<void> {
		try {
			this.hosts = await api.ctrHosts();
			this.hostsError = null;
		} catch (error) {
			this.hostsError = errorText(error);
		}
		this.hostsLoaded = true;
		// Shown again after the switch was off: the engine was closed, so the host opens again.
		const wanted = this.hostId ?? remembered();
		const first = this.choices.find((h) => h.id === wanted) ?? this.hosts[0];
		if (first) await this.open(first.id);
	}

	/**
	 * Opens host `id`: the lists clear, the choice is remembered, then the lists load. A live
	 * connection's engine is opened through it (`ctr_open_live`) and is not remembered.
	 */
	async open(id: string): Promise<void> {
		this.endLists();
		this.hostId = id;
		this.engine = null;
		this.openError = null;
		this.listError = null;
		this.containers = [];
		this.projects = [];
		this.counted = {};
		this.images = [];
		this.volumes = [];
		this.networks = [];
		this.listsLoaded = false;
		const live = isLiveHostId(id);
		const through = live ? this.liveHosts.find((h) => h.id === id) : undefined;
		if (!live) remember(id);
		this.opening = true;
		try {
			if (live && through?.route.kind !== 'live') throw new Error(translate('ctr.tab_gone'));
			const opened =
				through?.route.kind === 'live'
					? await api.ctrOpenLive(through.route.connectionId, through.engine, this.lists.signal)
					: await api.ctrOpen(id, this.lists.signal);
			if (this.hostId !== id) return;
			this.engine = opened;
		} catch (error) {
			if (this.hostId !== id) return;
			const text = errorText(error);
			this.openError = text.startsWith('PWMANAGER_UNTRUSTED:') ? translate('pwmanager.untrusted_reopen') : text;
			return;
		} finally {
			if (this.hostId === id) this.opening = false;
		}
		await this.refresh();
	}

	/**
	 * When the chosen host is a live connection whose last tab has gone: its engine is closed (a
	 * failure there changes nothing) and nothing is chosen any more. True when that happened.
	 */
	async dropGoneLive(): Promise<boolean> {
		const id = this.hostId;
		if (!id || !isLiveHostId(id) || this.liveHosts.some((h) => h.id === id)) return false;
		const key = this.key;
		this.endLists();
		this.hostId = null;
		this.engine = null;
		this.listError = null;
		this.containers = [];
		this.projects = [];
		this.counted = {};
		this.images = [];
		this.volumes = [];
		this.networks = [];
		if (key) await api.ctrClose(key).catch(() => null);
		return true;
	}

	/**
	 * Containers and stacks together, and the section's own list; never twice at once. One asked
	 * for while another runs (after an action) runs once that one ends.
	 */
	async refresh(): Promise<void> {
		const key = this.key;
		if (!key) return;
		if (this.refreshing) {
			this.again = true;
			return;
		}
		this.refreshing = true;
		this.again = false;
		try {
			const signal = this.lists.signal;
			const [containers, projects] = await Promise.all([api.ctrContainers(key, signal), api.ctrProjects(key, signal)]);
			if (this.key !== key) return;
			this.containers = containers;
			this.projects = projects;
			this.counted = { ...this.counted, stacks: true, containers: true };
			await this.loadSection(key);
			if (this.key !== key) return;
			if (!this.listsLoaded && this.section === 'stacks' && projects.length === 0) this.section = 'containers';
			this.listsLoaded = true;
			this.listError = null;
		} catch (error) {
			if (this.key === key) this.listError = errorText(error);
		} finally {
			this.refreshing = false;
		}
		if (this.again) await this.refresh();
	}

	async showSection(section: Section): Promise<void> {
		this.section = section;
		const key = this.key;
		if (!key) return;
		try {
			await this.loadSection(key);
		} catch (error) {
			if (this.key === key) this.listError = errorText(error);
		}
	}

	private async loadSection(key: string): Promise<void> {
		const section = this.section;
		const signal = this.lists.signal;
		if (section === 'images') this.images = await api.ctrImages(key, signal);
		else if (section === 'volumes') this.volumes = await api.ctrVolumes(key, signal);
		else if (section === 'networks') this.networks = await api.ctrNetworks(key, signal);
		else return;
		if (this.key === key) this.counted = { ...this.counted, [section]: true };
	}

	/** Whether the timed refresh may run: no question and no host dialog open. */
	get quiet(): boolean {
		return this.question === null && this.hostDialog === null && this.dialogs === 0;
	}

	/** A dialog of the page is open (the timed refresh waits). */
	holdRefresh(): () => void {
		this.dialogs += 1;
		return () => (this.dialogs -= 1);
	}

	ask(question: Question): Promise<boolean> {
		return askIn(this, question);
	}

	private async run(rowId: string, name: string, work: () => Promise<unknown>): Promise<boolean> {
		this.busy = { ...this.busy, [rowId]: true };
		try {
			await work();
			return true;
		} catch (error) {
			toast(`${name}: ${errorText(error)}`, 'error', 10000);
			return false;
		} finally {
			const { [rowId]: _, ...rest } = this.busy;
			this.busy = rest;
			await this.refresh();
		}
	}

	async act(container: ContainerInfo, action: ContainerAction): Promise<boolean> {
		const key = this.key;
		if (!key) return false;
		const question = containerQuestion(action, container.name, this.host?.environment ?? 'none', translate);
		if (question && !(await this.ask(question))) return false;
		return this.run(container.id, container.name, () => api.ctrAct(key, container.id, action));
	}

	async compose(project: ComposeProject, action: ComposeAction): Promise<void> {
		const key = this.key;
		if (!key) return;
		const question = composeQuestion(action, project, this.host?.environment ?? 'none', translate);
		if (question && !(await this.ask(question))) return;
		this.composing += 1;
		devopsBusy.set('containers', true);
		try {
			await this.run(`stack:${project.name}`, project.name, async () => {
				const text = await api.ctrCompose(key, project.name, action);
				toast(composeDoneText(action, project.name, text, translate), 'success', 6000);
				this.output = { title: translate('ctr.compose_output', { name: project.name }), text };
			});
		} finally {
			this.composing -= 1;
			devopsBusy.set('containers', this.composing > 0);
		}
	}

	async removeResource(kind: ResourceKind, id: string, name: string): Promise<void> {
		const key = this.key;
		if (!key || !(await this.ask(resourceQuestion(kind, name, translate)))) return;
		await this.run(`${kind}:${id}`, name, () => api.ctrRemove(key, kind, id));
	}

	async saveHost(host: ContainerHost): Promise<ContainerHost> {
		const saved = await api.ctrHostSave(host);
		const at = this.hosts.findIndex((h) => h.id === saved.id);
		this.hosts = at === -1 ? [...this.hosts, saved] : this.hosts.map((h, i) => (i === at ? saved : h));
		return saved;
	}

	async deleteHost(id: string): Promise<void> {
		await api.ctrHostDelete(id);
		this.hosts = this.hosts.filter((h) => h.id !== id);
		if (this.hostId !== id) return;
		this.hostId = null;
		this.engine = null;
		this.containers = [];
		this.projects = [];
		this.counted = {};
		const next = this.hosts[0];
		if (next) await this.open(next.id);
	}
}

export const containers = new ContainersClient();
