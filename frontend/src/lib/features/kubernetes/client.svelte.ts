// The Kubernetes page's state: the saved clusters, the open one (its handle, namespaces and the
// chosen namespace), the view shown and its list, the last position in local storage, the pending
// question and the cluster dialog, and the guarded changes (delete, scale with Restore, restart,
// Helm rollback and uninstall).
import type {
	ClusterView,
	EventRow,
	K8sConnection,
	Kind,
	ObjectRow,
	PodRow,
	WorkloadRow
} from '$lib/api/generated/contract';
import { devopsBusy } from '$lib/features/devops/busy.svelte';
import { askIn, type PendingQuestion } from '$lib/features/devops/question';
import { translate } from '$lib/i18n/catalogue.svelte';
import { errorText } from '$lib/ipc';
import { toast } from '$lib/stores/toasts.svelte';
import {
	ScaledToZero,
	deleteObjectQuestion,
	deletePodQuestion,
	helmQuestion,
	restartQuestion,
	scaleQuestion,
	type HelmRun,
	type Question
} from './actions';
import { kubeApi as api, type ClusterSave } from './api';
import type { HelmRelease } from './helm-types';
import { rowId } from './rows';
import { CLUSTER_WIDE, OBJECT_KINDS, type View } from './views';

export const LAST_KEY = 'quorv.k8s.last';
export const NAV_KEY = 'quorv.k8s.nav';

interface LastPosition {
	cluster: string;
	namespace: string;
}

function readLast(): LastPosition | null {
	try {
		const value: unknown = JSON.parse(localStorage.getItem(LAST_KEY) ?? 'null');
		if (typeof value !== 'object' || value === null) return null;
		const { cluster, namespace } = value as Record<string, unknown>;
		return typeof cluster === 'string' ? { cluster, namespace: typeof namespace === 'string' ? namespace : '' } : null;
	} catch {
		return null;
	}
}

function writeLast(position: LastPosition): void {
	try {
		localStorage.setItem(LAST_KEY, JSON.stringify(position));
	} catch {
		// The position is only a convenience.
	}
}

export type { PendingQuestion } from '$lib/features/devops/question';

export interface ScaledBanner {
	id: string;
	kind: Kind;
	namespace: string;
	name: string;
	restoreTo: number;
}

class KubeClient {
	clusters = $state<ClusterView[]>([]);
	clustersLoaded = $state(false);
	clustersError = $state<string | null>(null);
	clusterId = $state<string | null>(null);
	conn = $state<K8sConnection | null>(null);
	opening = $state(false);
	openError = $state<string | null>(null);
	namespaces = $state<string[]>([]);
	/** '' shows all namespaces. */
	namespace = $state('');
	view = $state<View>('overview');
	/** The search text; an event's object link sets it. */
	query = $state('');
	pods = $state.raw<PodRow[]>([]);
	workloads = $state.raw<WorkloadRow[]>([]);
	events = $state.raw<EventRow[]>([]);
	objects = $state.raw<ObjectRow[]>([]);
	helm = $state.raw<HelmRelease[]>([]);
	/** The overview's nodes; null when they cannot be listed. */
	nodes = $state.raw<ObjectRow[] | null>([]);
	/** The view and namespace the list shown was loaded for. */
	loadedFor = $state<string | null>(null);
	listError = $state<string | null>(null);
	busy = $state<Record<string, boolean>>({});
	question = $state.raw<PendingQuestion | null>(null);
	clusterDialog = $state<{ cluster: ClusterView | null; n: number } | null>(null);
	banner = $state<ScaledBanner | null>(null);
	helmRunning = $state(0);
	private dialogs = 0;
	private openSeq = 0;
	private listSeq = 0;
	readonly scaled = new ScaledToZero();

	get cluster(): ClusterView | null {
		return this.clusters.find((c) => c.id === this.clusterId) ?? null;
	}

	get key(): string | null {
		return this.conn?.key ?? null;
	}

	get readOnly(): boolean {
		return this.conn?.readOnly ?? this.cluster?.readOnly ?? false;
	}

	/** The namespace argument of a list: null for all namespaces and cluster-wide kinds. */
	listNamespace(view: View = this.view): string | null {
		return CLUSTER_WIDE.includes(view) || this.namespace === '' ? null : this.namespace;
	}

	get listKey(): string {
		return `${this.view}\u0000${this.listNamespace()}`;
	}

	/** Lists the clusters and opens the remembered one, else the most recently used. */
	async load(): Promise<void> {
		try {
			this.clusters = await api.clusters();
			this.clustersError = null;
		} catch (error) {
			this.clustersError = errorText(error);
		}
		this.clustersLoaded = true;
		const last = readLast();
		const wanted = this.clusterId ?? last?.cluster;
		const byUse = [...this.clusters].sort((a, b) => b.lastUsedAt - a.lastUsedAt);
		const first = this.clusters.find((c) => c.id === wanted) ?? byUse[0];
		if (first) await this.open(first.id);
	}

	/** Opens cluster `id` in place of the one open; only the latest request counts. */
	async open(id: string): Promise<void> {
		const seq = ++this.openSeq;
		const previous = this.key;
		this.clusterId = id;
		this.conn = null;
		this.openError = null;
		this.listError = null;
		this.loadedFor = null;
		this.banner = null;
		this.opening = true;
		if (previous) void api.close(previous).catch(() => null);
		let conn: K8sConnection;
		try {
			conn = await api.open(id);
		} catch (error) {
			if (seq !== this.openSeq) return;
			this.openError = errorText(error);
			this.opening = false;
			return;
		}
		if (seq !== this.openSeq) {
			void api.close(conn.key).catch(() => null);
			return;
		}
		const last = readLast();
		this.namespace = last && last.cluster === id ? last.namespace : conn.namespace;
		this.conn = conn;
		this.opening = false;
		writeLast({ cluster: id, namespace: this.namespace });
		await this.loadNamespaces();
		await this.reload();
	}

	async loadNamespaces(): Promise<void> {
		const key = this.key;
		if (!key) return;
		try {
			const names = await api.namespaces(key);
			if (this.key === key) this.namespaces = names;
		} catch {
			if (this.key === key) this.namespaces = this.namespace ? [this.namespace] : [];
		}
	}

	setNamespace(namespace: string): void {
		this.namespace = namespace;
		if (this.clusterId) writeLast({ cluster: this.clusterId, namespace });
		void this.reload();
	}

	showView(view: View, search = ''): void {
		this.view = view;
		this.query = search;
		void this.reload();
	}

	/** Loads the list of the view shown; a newer request supersedes an older one. */
	async reload(): Promise<void> {
		const key = this.key;
		if (!key) return;
		const seq = ++this.listSeq;
		const view = this.view;
		const namespace = this.listNamespace(view);
		const loadedFor = this.listKey;
		const current = () => seq === this.listSeq && this.key === key;
		try {
			if (view === 'overview') {
				const [pods, workloads, events, nodes] = await Promise.all([
					api.pods(key, namespace),
					api.workloads(key, namespace),
					api.events(key, namespace),
					api.objects(key, 'Node', null).catch(() => null)
				]);
				if (!current()) return;
				this.pods = pods;
				this.workloads = workloads;
				this.events = events;
				this.nodes = nodes;
			} else if (view === 'pods') {
				const pods = await api.pods(key, namespace);
				if (!current()) return;
				this.pods = pods;
			} else if (view === 'workloads') {
				const workloads = await api.workloads(key, namespace);
				if (!current()) return;
				this.workloads = workloads;
			} else if (view === 'events') {
				const events = await api.events(key, namespace);
				if (!current()) return;
				this.events = events;
			} else if (view === 'helm') {
				const helm = await api.helmReleases(key, namespace);
				if (!current()) return;
				this.helm = helm;
			} else {
				const kind = OBJECT_KINDS[view];
				if (!kind) return;
				const objects = await api.objects(key, kind, namespace);
				if (!current()) return;
				this.objects = objects;
			}
			this.listError = null;
			this.loadedFor = loadedFor;
		} catch (error) {
			if (!current()) return;
			this.listError = errorText(error);
			this.loadedFor = loadedFor;
		}
	}

	/** Refresh: the view's list and the namespaces again. */
	async refresh(): Promise<void> {
		await Promise.all([this.reload(), this.loadNamespaces()]);
	}

	/** Whether the timed reload may run: no question and no dialog open. */
	get quiet(): boolean {
		return this.question === null && this.clusterDialog === null && this.dialogs === 0;
	}

	/** A dialog of the page is open (the timed reload waits). */
	holdRefresh(): () => void {
		this.dialogs += 1;
		let released = false;
		return () => {
			if (!released) this.dialogs -= 1;
			released = true;
		};
	}

	ask(question: Question): Promise<boolean> {
		return askIn(this, question);
	}

	/** Runs a change for row `id`; a failure is an error toast. True when it succeeded. */
	private async run(id: string, name: string, work: () => Promise<unknown>, toastMs = 10000): Promise<boolean> {
		this.busy = { ...this.busy, [id]: true };
		try {
			await work();
			return true;
		} catch (error) {
			toast(`${name}: ${errorText(error)}`, 'error', toastMs);
			return false;
		} finally {
			const { [id]: _, ...rest } = this.busy;
			this.busy = rest;
			void this.reload();
		}
	}

	async deletePod(pod: PodRow): Promise<boolean> {
		const key = this.key;
		if (!key || this.readOnly) return false;
		if (!(await this.ask(deletePodQuestion(pod.name, pod.owner, translate)))) return false;
		return this.run(rowId('Pod', pod.namespace, pod.name), pod.name, () =>
			api.removeObject(key, 'Pod', pod.namespace, pod.name)
		);
	}

	async deleteObject(kind: Kind, namespace: string, name: string): Promise<boolean> {
		const key = this.key;
		if (!key || this.readOnly) return false;
		if (!(await this.ask(deleteObjectQuestion(kind, name, translate)))) return false;
		return this.run(rowId(kind, namespace, name), name, () => api.removeObject(key, kind, namespace || null, name));
	}

	async scale(workload: WorkloadRow, replicas: number): Promise<boolean> {
		const key = this.key;
		const kind = workload.kind as Kind;
		if (!key || this.readOnly) return false;
		const from = workload.desired;
		if (!(await this.ask(scaleQuestion(workload.name, from, replicas, translate)))) return false;
		const id = rowId(kind, workload.namespace, workload.name);
		const done = await this.run(
			id,
			workload.name,
			() => api.scale(key, kind, workload.namespace, workload.name, replicas),
			8000
		);
		if (!done) return false;
		this.scaled.note(id, from, replicas);
		const restoreTo = this.scaled.restoreTo(id);
		if (replicas === 0 && restoreTo !== null) {
			this.banner = { id, kind, namespace: workload.namespace, name: workload.name, restoreTo };
			toast(translate('k8s.scaled_zero_toast', { name: workload.name, count: restoreTo }), 'success', 6000);
		} else if (this.banner?.id === id) this.banner = null;
		return true;
	}

	/** Restore: back to the count before the scale to zero. */
	async restore(): Promise<void> {
		const banner = this.banner;
		const key = this.key;
		if (!banner || !key || this.readOnly) return;
		const done = await this.run(
			banner.id,
			banner.name,
			() => api.scale(key, banner.kind, banner.namespace, banner.name, banner.restoreTo),
			8000
		);
		if (!done) return;
		this.scaled.forget(banner.id);
		if (this.banner?.id === banner.id) this.banner = null;
		toast(translate('k8s.scaled_restored', { name: banner.name, count: banner.restoreTo }), 'success');
	}

	async restart(kind: Kind, namespace: string, name: string): Promise<boolean> {
		const key = this.key;
		if (!key || this.readOnly) return false;
		const question = restartQuestion(name, this.cluster?.environment ?? 'none', translate);
		if (question && !(await this.ask(question))) return false;
		const done = await this.run(rowId(kind, namespace, name), name, () => api.restart(key, kind, namespace, name));
		if (done) toast(translate('k8s.restarted', { name }), 'success');
		return done;
	}

	/** Asks before a Helm rollback or uninstall. */
	async askHelm(run: HelmRun): Promise<boolean> {
		if (!this.cluster || this.readOnly) return false;
		return this.ask(helmQuestion(run, translate));
	}

	/** Runs helm for `run` (asked before); answers its output or the error. */
	async runHelm(run: HelmRun): Promise<{ output: string } | { error: string }> {
		const cluster = this.cluster;
		if (!cluster || this.readOnly) return { error: translate('k8s.read_only_note') };
		this.helmRunning += 1;
		devopsBusy.set('kubernetes', true);
		try {
			const output = await api.helmRun(cluster.id, run.action, run.namespace, run.name, run.to);
			toast(
				translate(run.action === 'rollback' ? 'k8s.helm_rolled_back' : 'k8s.helm_uninstalled_toast', {
					name: run.name,
					revision: run.to ?? ''
				}),
				'success'
			);
			return { output };
		} catch (error) {
			return { error: errorText(error) };
		} finally {
			this.helmRunning -= 1;
			devopsBusy.set('kubernetes', this.helmRunning > 0);
			void this.reload();
		}
	}

	async saveCluster(record: ClusterSave): Promise<ClusterView> {
		const saved = await api.save(record);
		const at = this.clusters.findIndex((c) => c.id === saved.id);
		this.clusters = at === -1 ? [...this.clusters, saved] : this.clusters.map((c, i) => (i === at ? saved : c));
		return saved;
	}

	async deleteCluster(id: string): Promise<void> {
		await api.remove(id);
		this.clusters = this.clusters.filter((c) => c.id !== id);
		if (this.clusterId !== id) return;
		const key = this.key;
		this.openSeq += 1;
		this.clusterId = null;
		this.conn = null;
		this.openError = null;
		this.opening = false;
		if (key) void api.close(key).catch(() => null);
		const next = this.clusters[0];
		if (next) await this.open(next.id);
	}
}

export const kube = new KubeClient();
