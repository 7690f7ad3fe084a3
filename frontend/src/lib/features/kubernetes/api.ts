// The Kubernetes commands under the names the page's stores and views use: each answers its
// command's generated reply, with its arguments in the page's order.
import * as k8s from '$lib/api/k8s';
import type { Kind } from '$lib/api/generated/contract';
import type { LogView } from '$lib/api/container-types';
import type { Channel } from '$lib/ipc';

export type { ClusterSave } from '$lib/api/k8s';

export const kubeApi = {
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
	removeObject: (key: string, kind: Kind, namespace: string | null, name: string) =>
		k8s.k8sDelete(key, kind, name, namespace),
	scale: k8s.k8sScale,
	restart: k8s.k8sRestart,
	getYaml: (key: string, kind: Kind, namespace: string | null, name: string) =>
		k8s.k8sGetYaml(key, kind, name, namespace),
	replaceYaml: (key: string, kind: Kind, namespace: string | null, name: string, yaml: string) =>
		k8s.k8sReplaceYaml(key, kind, name, yaml, namespace),
	logs: (
		key: string,
		namespace: string,
		pod: string,
		container: string | null,
		view: LogView,
		streamId: string,
		onData: Channel<string>
	) => k8s.k8sLogs(key, namespace, pod, streamId, onData, { container, view }),
	logsFiles: (
		key: string,
		namespace: string,
		pod: string,
		container: string | null,
		paths: string[],
		lines: number,
		streamId: string,
		onData: Channel<string>
	) => k8s.k8sLogsFiles(key, namespace, pod, paths, streamId, onData, { container, lines }),
	logsStop: k8s.k8sLogsStop,
	logFiles: k8s.k8sLogFiles,
	helmReleases: k8s.k8sHelmReleases,
	helmHistory: k8s.k8sHelmHistory,
	helmDetail: k8s.k8sHelmDetail,
	helmRun: k8s.k8sHelmRun
};

/** The commands a Kubernetes store or view calls (tests hand in their own). */
export type KubeApi = typeof kubeApi;
