// The Kubernetes commands as the page reads their replies. `kubeApi` is declared with the replies
// written here, so a reply the generated contract changes stops the type check at that object.
import * as k8s from '$lib/api/k8s';
import type {
	ClusterView,
	EventRow,
	K8sConnection,
	Kind,
	KubeconfigContexts,
	ObjectRow,
	PodRow,
	WorkloadRow
} from '$lib/api/generated/contract';
import type { LogFileEntry, LogView } from '$lib/api/container-types';
import type { Channel } from '$lib/ipc';
import type { HelmAction, HelmDetail, HelmRelease } from './helm-types';

export type { ClusterSave } from '$lib/api/k8s';

export interface KubeApi {
	contexts(yaml: string): Promise<KubeconfigContexts>;
	clusters(): Promise<ClusterView[]>;
	save(cluster: k8s.ClusterSave): Promise<ClusterView>;
	remove(id: string): Promise<null>;
	open(clusterId: string): Promise<K8sConnection>;
	close(key: string): Promise<null>;
	namespaces(key: string): Promise<string[]>;
	pods(key: string, namespace: string | null): Promise<PodRow[]>;
	workloads(key: string, namespace: string | null): Promise<WorkloadRow[]>;
	events(key: string, namespace: string | null): Promise<EventRow[]>;
	objects(key: string, kind: Kind, namespace: string | null): Promise<ObjectRow[]>;
	removeObject(key: string, kind: Kind, namespace: string | null, name: string): Promise<null>;
	scale(key: string, kind: Kind, namespace: string, name: string, replicas: number): Promise<null>;
	restart(key: string, kind: Kind, namespace: string, name: string): Promise<null>;
	getYaml(key: string, kind: Kind, namespace: string | null, name: string): Promise<string>;
	replaceYaml(key: string, kind: Kind, namespace: string | null, name: string, yaml: string): Promise<null>;
	logs(
		key: string,
		namespace: string,
		pod: string,
		container: string | null,
		view: LogView,
		streamId: string,
		onData: Channel<string>
	): Promise<null>;
	logsFiles(
		key: string,
		namespace: string,
		pod: string,
		container: string | null,
		paths: string[],
		lines: number,
		streamId: string,
		onData: Channel<string>
	): Promise<null>;
	logsStop(streamId: string): Promise<null>;
	logFiles(key: string, namespace: string, pod: string, container: string | null): Promise<LogFileEntry[]>;
	helmReleases(key: string, namespace: string | null): Promise<HelmRelease[]>;
	helmHistory(key: string, namespace: string, name: string): Promise<HelmRelease[]>;
	helmDetail(key: string, namespace: string, name: string, revision: number): Promise<HelmDetail>;
	helmRun(
		clusterId: string,
		action: HelmAction,
		namespace: string,
		name: string,
		revision: number | null
	): Promise<string>;
}

export const kubeApi: KubeApi = {
	contexts: k8s.k8sContexts,
	clusters: k8s.k8sClusters,
	save: k8s.k8sClusterSave,
	remove: k8s.k8sClusterDelete,
	open: k8s.k8sOpen,
	close: k8s.k8sClose,
	namespaces: k8s.k8sNamespaces,
	pods: k8s.k8sPods,
	workloads: k8s.k8sWorkloads,
	events: k8s.k8sEvents,
	objects: k8s.k8sObjects,
	removeObject: (key, kind, namespace, name) => k8s.k8sDelete(key, kind, name, namespace),
	scale: k8s.k8sScale,
	restart: k8s.k8sRestart,
	getYaml: (key, kind, namespace, name) => k8s.k8sGetYaml(key, kind, name, namespace),
	replaceYaml: (key, kind, namespace, name, yaml) => k8s.k8sReplaceYaml(key, kind, name, yaml, namespace),
	logs: (key, namespace, pod, container, view, streamId, onData) =>
		k8s.k8sLogs(key, namespace, pod, streamId, onData, { container, view }),
	logsFiles: (key, namespace, pod, container, paths, lines, streamId, onData) =>
		k8s.k8sLogsFiles(key, namespace, pod, paths, streamId, onData, { container, lines }),
	logsStop: k8s.k8sLogsStop,
	logFiles: k8s.k8sLogFiles,
	helmReleases: k8s.k8sHelmReleases,
	helmHistory: k8s.k8sHelmHistory,
	helmDetail: k8s.k8sHelmDetail,
	helmRun: k8s.k8sHelmRun
};
