// The container commands: saved hosts, opening and closing engines, the lists, actions, inspect,
// compose, live logs and log files inside containers, the shell line, and the saved log rules.
// Their records are the generated contract's (`container-types.ts`), and each function answers its
// command's generated reply; `containerApi` gathers them for the stores that take them as one object.
import * as commands from '$lib/api/generated/commands';
import { invokeUntil, type Channel } from '$lib/ipc';
import type {
	ComposeAction,
	ContainerAction,
	ContainerHost,
	Engine,
	InspectKind,
	LogRule,
	LogView,
	ResourceKind
} from './container-types';

export type * from './container-types';

export const ctrHosts = () => commands.ctrHosts();
export const ctrHostSave = (host: ContainerHost) => commands.ctrHostSave({ host });
export const ctrHostDelete = (id: string) => commands.ctrHostDelete({ id });
/** The Podman socket a new host on this computer is offered (from the back end's environment). */
export const ctrPodmanSocketSuggestion = () => commands.ctrPodmanSocketSuggestion();
// An open (of a saved host or through a terminal tab's connection) is given up once `signal`
// aborts (another host was chosen): until the engine has answered, it then answers "Cancelled."
// and keeps nothing.
export const ctrOpen = (hostId: string, signal?: AbortSignal) =>
	signal ? invokeUntil(signal, 'ctr_open', { hostId }) : commands.ctrOpen({ hostId });
export const ctrOpenLive = (connectionId: string, engine: Engine, signal?: AbortSignal) =>
	signal
		? invokeUntil(signal, 'ctr_open_live', { connectionId, engine })
		: commands.ctrOpenLive({ connectionId, engine });
export const ctrClose = (key: string) => commands.ctrClose({ key });
// The lists are given up once `signal` aborts (the host they are of was closed): each then
// answers "Cancelled." and frees its place at once.
export const ctrContainers = (key: string, signal?: AbortSignal) =>
	signal ? invokeUntil(signal, 'ctr_containers', { key }) : commands.ctrContainers({ key });
export const ctrImages = (key: string, signal?: AbortSignal) =>
	signal ? invokeUntil(signal, 'ctr_images', { key }) : commands.ctrImages({ key });
export const ctrVolumes = (key: string, signal?: AbortSignal) =>
	signal ? invokeUntil(signal, 'ctr_volumes', { key }) : commands.ctrVolumes({ key });
export const ctrNetworks = (key: string, signal?: AbortSignal) =>
	signal ? invokeUntil(signal, 'ctr_networks', { key }) : commands.ctrNetworks({ key });
export const ctrProjects = (key: string, signal?: AbortSignal) =>
	signal ? invokeUntil(signal, 'ctr_projects', { key }) : commands.ctrProjects({ key });
/** Indented JSON text with sorted keys. */
export const ctrInspect = (key: string, kind: InspectKind, id: string) => commands.ctrInspect({ key, kind, id });
export const ctrAct = (key: string, id: string, action: ContainerAction) => commands.ctrAct({ key, id, action });
export const ctrRemove = (key: string, kind: ResourceKind, id: string) => commands.ctrRemove({ key, kind, id });
/** The compose command's output. */
export const ctrCompose = (key: string, project: string, action: ComposeAction) =>
	commands.ctrCompose({ key, project, action });
/** Starts a live log on `onData` under `streamId` (a later start under the same id replaces it). */
export const ctrLogs = (key: string, id: string, view: LogView, streamId: string, onData: Channel<string>) =>
	commands.ctrLogs({ key, id, view, streamId, onData });
/** Follows (or reads once) up to eight files inside the container on `onData`. */
export const ctrLogsFiles = (
	key: string,
	id: string,
	paths: string[],
	lines: number,
	streamId: string,
	onData: Channel<string>
) => commands.ctrLogsFiles({ key, id, paths, lines, streamId, onData });
export const ctrLogsStop = (streamId: string) => commands.ctrLogsStop({ streamId });
export const ctrLogFiles = (key: string, id: string) => commands.ctrLogFiles({ key, id });
/** The command line that opens a shell in the container from a terminal on the engine's host. */
export const ctrShellCommand = (engine: Engine, id: string) => commands.ctrShellCommand({ engine, id });
export const devopsLogRules = (owner: string) => commands.devopsLogRules({ owner });
export const devopsLogRulesSave = (owner: string, rules: LogRule[]) => commands.devopsLogRulesSave({ owner, rules });
/** Writes `content` to `path`, the file the user picked for `defaultName`; false when no path was picked. */
export const devopsSaveText = (defaultName: string, content: string, path: string | null) =>
	commands.devopsSaveText({ defaultName, content, path });

/** Every wrapper above under one name, for the stores and views that take them as `api.<wrapper>`. */
export const containerApi = {
	ctrHosts,
	ctrHostSave,
	ctrHostDelete,
	ctrPodmanSocketSuggestion,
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
