// The Kubernetes commands: saved clusters and the contexts of a kubeconfig text, opening and
// closing clusters, browsing an open cluster, objects' YAML and changes, pod logs and files on a stream
// channel, and Helm releases. Argument and reply types come from the generated contract.
import * as commands from '$lib/api/generated/commands';
import type { ArgsOf, Channel } from '$lib/ipc';
import type { HelmAction, Kind, LogView } from './generated/contract';

/** A cluster as the page saves it. */
export type ClusterSave = ArgsOf<'k8s_cluster_save'>;

export const k8sContexts = (yaml: string) => commands.k8sContexts({ yaml });
export const k8sClusters = () => commands.k8sClusters();
export const k8sClusterSave = (cluster: ClusterSave) => commands.k8sClusterSave(cluster);
export const k8sClusterDelete = (id: string) => commands.k8sClusterDelete({ id });

export const k8sOpen = (clusterId: string) => commands.k8sOpen({ clusterId });
export const k8sClose = (key: string) => commands.k8sClose({ key });

export const k8sNamespaces = (key: string) => commands.k8sNamespaces({ key });
export const k8sPods = (key: string, namespace?: string | null) => commands.k8sPods({ key, namespace });
export const k8sEvents = (key: string, namespace?: string | null) => commands.k8sEvents({ key, namespace });
export const k8sWorkloads = (key: string, namespace?: string | null) => commands.k8sWorkloads({ key, namespace });
export const k8sObjects = (key: string, kind: Kind, namespace?: string | null) =>
	commands.k8sObjects({ key, kind, namespace });

/** The object as one YAML document (no managedFields). */
export const k8sGetYaml = (key: string, kind: Kind, name: string, namespace?: string | null) =>
	commands.k8sGetYaml({ key, kind, name, namespace });
/** Replaces the object with the edited document; a stale resourceVersion is refused with "… (409)". */
export const k8sReplaceYaml = (key: string, kind: Kind, name: string, yaml: string, namespace?: string | null) =>
	commands.k8sReplaceYaml({ key, kind, name, yaml, namespace });
export const k8sDelete = (key: string, kind: Kind, name: string, namespace?: string | null) =>
	commands.k8sDelete({ key, kind, name, namespace });
export const k8sScale = (key: string, kind: Kind, namespace: string, name: string, replicas: number) =>
	commands.k8sScale({ key, kind, namespace, name, replicas });
export const k8sRestart = (key: string, kind: Kind, namespace: string, name: string) =>
	commands.k8sRestart({ key, kind, namespace, name });

/**
 * Follows a pod's log on `onData` under `streamId` (a later start under the same id replaces it):
 * each message is one line followed by CR LF; a message holding U+0001 is the error notice that
 * ends the stream. Without `view`, the last `tail` lines (500 when absent).
 */
export const k8sLogs = (
	key: string,
	namespace: string,
	pod: string,
	streamId: string,
	onData: Channel<string>,
	options: { container?: string | null; tail?: number | null; view?: LogView | null } = {}
) => commands.k8sLogs({ key, namespace, pod, streamId, onData, ...options });
/** Stops a pod log or followed files by their stream id; null also when nothing runs under it. */
export const k8sLogsStop = (streamId: string) => commands.k8sLogsStop({ streamId });
/** The log files found in a pod's container (at most 200), for the user to pick from. */
export const k8sLogFiles = (key: string, namespace: string, pod: string, container?: string | null) =>
	commands.k8sLogFiles({ key, namespace, pod, container });
/**
 * Follows up to eight files inside a pod's container on `onData` under `streamId` (tail -F; in an
 * image without tail each file is shown once). The stream ends with a notice holding U+0001.
 */
export const k8sLogsFiles = (
	key: string,
	namespace: string,
	pod: string,
	paths: string[],
	streamId: string,
	onData: Channel<string>,
	options: { container?: string | null; lines?: number | null } = {}
) => commands.k8sLogsFiles({ key, namespace, pod, paths, streamId, onData, ...options });

/** The newest revision of each Helm release (every namespace when `namespace` is absent or empty). */
export const k8sHelmReleases = (key: string, namespace?: string | null) => commands.k8sHelmReleases({ key, namespace });
/** Every stored revision of one release, the highest first. */
export const k8sHelmHistory = (key: string, namespace: string, name: string) =>
	commands.k8sHelmHistory({ key, namespace, name });
/** One revision in full: its row, values and chart values as YAML, manifest and notes. */
export const k8sHelmDetail = (key: string, namespace: string, name: string, revision: number) =>
	commands.k8sHelmDetail({ key, namespace, name, revision });
/** Rolls a release back (to `revision`) or uninstalls it with helm; answers helm's output. */
export const k8sHelmRun = (
	clusterId: string,
	action: HelmAction,
	namespace: string,
	name: string,
	revision?: number | null
) => commands.k8sHelmRun({ clusterId, action, namespace, name, revision });
