// The Kubernetes commands: saved clusters and the contexts of a kubeconfig text, opening and
// closing clusters, and browsing an open cluster. Argument and reply types come from the generated
// contract.
import { invoke } from '$lib/ipc';
import type { Environment, Kind, Route } from './generated/contract';

export type ClusterSave = {
	id: string;
	name: string;
	yaml?: string | null;
	context: string;
	route: Route;
	environment: Environment;
	readOnly: boolean;
	namespace?: string | null;
};

export const k8sContexts = (yaml: string) => invoke('k8s_contexts', { yaml });
export const k8sClusters = () => invoke('k8s_clusters');
export const k8sClusterSave = (cluster: ClusterSave) => invoke('k8s_cluster_save', cluster);
export const k8sClusterDelete = (id: string) => invoke('k8s_cluster_delete', { id });

export const k8sOpen = (clusterId: string) => invoke('k8s_open', { clusterId });
export const k8sClose = (key: string) => invoke('k8s_close', { key });

export const k8sNamespaces = (key: string) => invoke('k8s_namespaces', { key });
export const k8sPods = (key: string, namespace?: string | null) => invoke('k8s_pods', { key, namespace });
export const k8sEvents = (key: string, namespace?: string | null) => invoke('k8s_events', { key, namespace });
export const k8sWorkloads = (key: string, namespace?: string | null) => invoke('k8s_workloads', { key, namespace });
export const k8sObjects = (key: string, kind: Kind, namespace?: string | null) =>
	invoke('k8s_objects', { key, kind, namespace });

export const k8sDelete = (key: string, kind: Kind, name: string, namespace?: string | null) =>
	invoke('k8s_delete', { key, kind, name, namespace });
export const k8sScale = (key: string, kind: Kind, namespace: string, name: string, replicas: number) =>
	invoke('k8s_scale', { key, kind, namespace, name, replicas });
export const k8sRestart = (key: string, kind: Kind, namespace: string, name: string) =>
	invoke('k8s_restart', { key, kind, namespace, name });
