// The container commands: saved hosts, opening and closing engines, the lists, actions, inspect,
// compose, live logs and log files inside containers, the shell line, and the saved log rules.
// Their records are the generated contract's (`container-types.ts`); `containerApi` names each
// wrapper's reply, so a reply the contract changes stops the type check at that object.
import { invoke, invokeUntil, type Channel } from '$lib/ipc';
import type {
	ComposeAction,
	ComposeProject,
	ContainerAction,
	ContainerHost,
	ContainerInfo,
	Engine,
	EngineOpened,
	ImageInfo,
	InspectKind,
	LogFileEntry,
	LogRule,
	LogView,
	NetworkInfo,
	ResourceKind,
	VolumeInfo
} from './container-types';

export type * from './container-types';

export const ctrHosts = () => invoke('ctr_hosts');
export const ctrHostSave = (host: ContainerHost) => invoke('ctr_host_save', { host });
export const ctrHostDelete = (id: string) => invoke('ctr_host_delete', { id });
export const ctrOpen = (hostId: string) => invoke('ctr_open', { hostId });
export const ctrOpenLive = (connectionId: string, engine: Engine) => invoke('ctr_open_live', { connectionId, engine });
export const ctrClose = (key: string) => invoke('ctr_close', { key });
// The lists are given up once `signal` aborts (the host they are of was closed): each then
// answers "Cancelled." and frees its place at once.
export const ctrContainers = (key: string, signal?: AbortSignal) =>
	signal ? invokeUntil(signal, 'ctr_containers', { key }) : invoke('ctr_containers', { key });
export const ctrImages = (key: string, signal?: AbortSignal) =>
	signal ? invokeUntil(signal, 'ctr_images', { key }) : invoke('ctr_images', { key });
export const ctrVolumes = (key: string, signal?: AbortSignal) =>
	signal ? invokeUntil(signal, 'ctr_volumes', { key }) : invoke('ctr_volumes', { key });
export const ctrNetworks = (key: string, signal?: AbortSignal) =>
	signal ? invokeUntil(signal, 'ctr_networks', { key }) : invoke('ctr_networks', { key });
export const ctrProjects = (key: string, signal?: AbortSignal) =>
	signal ? invokeUntil(signal, 'ctr_projects', { key }) : invoke('ctr_projects', { key });
/** Indented JSON text with sorted keys. */
export const ctrInspect = (key: string, kind: InspectKind, id: string) => invoke('ctr_inspect', { key, kind, id });
export const ctrAct = (key: string, id: string, action: ContainerAction) => invoke('ctr_act', { key, id, action });
export const ctrRemove = (key: string, kind: ResourceKind, id: string) => invoke('ctr_remove', { key, kind, id });
/** The compose command's output. */
export const ctrCompose = (key: string, project: string, action: ComposeAction) =>
	invoke('ctr_compose', { key, project, action });
/** Starts a live log on `onData` under `streamId` (a later start under the same id replaces it). */
export const ctrLogs = (key: string, id: string, view: LogView, streamId: string, onData: Channel<string>) =>
	invoke('ctr_logs', { key, id, view, streamId, onData });
/** Follows (or reads once) up to eight files inside the container on `onData`. */
export const ctrLogsFiles = (
	key: string,
	id: string,
	paths: string[],
	lines: number,
	streamId: string,
	onData: Channel<string>
) => invoke('ctr_logs_files', { key, id, paths, lines, streamId, onData });
export const ctrLogsStop = (streamId: string) => invoke('ctr_logs_stop', { streamId });
export const ctrLogFiles = (key: string, id: string) => invoke('ctr_log_files', { key, id });
/** The command line that opens a shell in the container from a terminal on the engine's host. */
export const ctrShellCommand = (engine: Engine, id: string) => invoke('ctr_shell_command', { engine, id });
export const devopsLogRules = (owner: string) => invoke('devops_log_rules', { owner });
export const devopsLogRulesSave = (owner: string, rules: LogRule[]) =>
	invoke('devops_log_rules_save', { owner, rules });
/** Writes `content` to `path`, the file the user picked for `defaultName`; false when no path was picked. */
export const devopsSaveText = (defaultName: string, content: string, path: string | null) =>
	invoke('devops_save_text', { defaultName, content, path });

/** The replies the page reads from each command (see the note at the top of this file). */
export interface ContainerApi {
	ctrHosts(): Promise<ContainerHost[]>;
	ctrHostSave(host: ContainerHost): Promise<ContainerHost>;
	ctrHostDelete(id: string): Promise<null>;
	ctrOpen(hostId: string): Promise<EngineOpened>;
	ctrOpenLive(connectionId: string, engine: Engine): Promise<EngineOpened>;
	ctrClose(key: string): Promise<null>;
	ctrContainers(key: string, signal?: AbortSignal): Promise<ContainerInfo[]>;
	ctrImages(key: string, signal?: AbortSignal): Promise<ImageInfo[]>;
	ctrVolumes(key: string, signal?: AbortSignal): Promise<VolumeInfo[]>;
	ctrNetworks(key: string, signal?: AbortSignal): Promise<NetworkInfo[]>;
	ctrProjects(key: string, signal?: AbortSignal): Promise<ComposeProject[]>;
	ctrInspect(key: string, kind: InspectKind, id: string): Promise<string>;
	ctrAct(key: string, id: string, action: ContainerAction): Promise<null>;
	ctrRemove(key: string, kind: ResourceKind, id: string): Promise<null>;
	ctrCompose(key: string, project: string, action: ComposeAction): Promise<string>;
	ctrLogs(key: string, id: string, view: LogView, streamId: string, onData: Channel<string>): Promise<null>;
	ctrLogsFiles(
		key: string,
		id: string,
		paths: string[],
		lines: number,
		streamId: string,
		onData: Channel<string>
	): Promise<null>;
	ctrLogsStop(streamId: string): Promise<null>;
	ctrLogFiles(key: string, id: string): Promise<LogFileEntry[]>;
	ctrShellCommand(engine: Engine, id: string): Promise<string>;
	devopsLogRules(owner: string): Promise<LogRule[]>;
	devopsLogRulesSave(owner: string, rules: LogRule[]): Promise<null>;
	devopsSaveText(defaultName: string, content: string, path: string | null): Promise<boolean>;
}

export const containerApi: ContainerApi = {
	ctrHosts,
	ctrHostSave,
	ctrHostDelete,
	ctrOpen,
	ctrOpenLive,
	ctrClose,
	ctrContainers,
	ctrImages,
	ctrVolumes,
	ctrNetworks,
	ctrProjects,
	ctrInspect,
	ctrAct,
	ctrRemove,
	ctrCompose,
	ctrLogs,
	ctrLogsFiles,
	ctrLogsStop,
	ctrLogFiles,
	ctrShellCommand,
	devopsLogRules,
	devopsLogRulesSave,
	devopsSaveText
};
