// The Ansible commands: projects with their inventory, the project folder's files and the
// generated inventory, roles, collections and vault files, and the execution engines. Argument and
// reply types come from the generated contract.
import * as commands from '$lib/api/generated/commands';
import { listenPrefix, type UnlistenFn } from '$lib/ipc';
import type {
	AnsibleCommandRequestInput,
	AnsibleInventoryGroupInput,
	AnsibleInventoryHostInput,
	RunOutput
} from './generated/contract';

export const ansibleListProjects = () => commands.ansibleListProjects();
export const ansibleCreateProject = (name: string, path: string, description: string) =>
	commands.ansibleCreateProject({ name, path, description });
export const ansibleOpenProject = (projectId: string) => commands.ansibleOpenProject({ projectId });
export const ansibleUpdateInventory = (
	projectId: string,
	hosts: AnsibleInventoryHostInput[],
	groups: AnsibleInventoryGroupInput[]
) => commands.ansibleUpdateInventory({ projectId, hosts, groups });
export const ansibleDeleteProject = (projectId: string) => commands.ansibleDeleteProject({ projectId });

export const ansibleListFiles = (projectId: string) => commands.ansibleListFiles({ projectId });
export const ansibleReadFile = (projectId: string, filename: string) =>
	commands.ansibleReadFile({ projectId, filename });
export const ansibleWriteFile = (projectId: string, filename: string, content: string) =>
	commands.ansibleWriteFile({ projectId, filename, content });
export const ansibleGenerateInventory = (projectId: string) => commands.ansibleGenerateInventory({ projectId });
export const ansibleWriteInventory = (projectId: string, content: string, filename?: string | null) =>
	commands.ansibleWriteInventory({ projectId, content, filename });

export const ansibleListRoles = (projectId: string) => commands.ansibleListRoles({ projectId });
export const ansibleListCollections = (projectId: string) => commands.ansibleListCollections({ projectId });
export const ansibleVaultView = (projectId: string, vaultFile: string) =>
	commands.ansibleVaultView({ projectId, vaultFile });

export const ansibleEngines = () => commands.ansibleEngines();
export const ansibleRemoteEngine = (connectionId: string) => commands.ansibleRemoteEngine({ connectionId });

// ---- runs ---------------------------------------------------------------------------------------

/** Starts a run; answers its id. Its output comes on "ansible-output-<run id>". */
/** `vaultPassword`: one typed for this run alone (the project has none stored); never kept. */
export const ansibleRunCommand = (request: AnsibleCommandRequestInput, vaultPassword?: string) =>
	commands.ansibleRunCommand(vaultPassword ? { request, vaultPassword } : { request });

export const ANSIBLE_OUTPUT_PREFIX = 'ansible-output-';

/**
 * Hears every run's output from now on, before `ansible_run_command` has answered the run's id.
 * `handler` gets the event's run id.
 */
export function listenAnsibleOutput(handler: (runId: string, payload: RunOutput) => void): UnlistenFn {
	return listenPrefix(ANSIBLE_OUTPUT_PREFIX, (event) =>
		handler(event.event.slice(ANSIBLE_OUTPUT_PREFIX.length), event.payload)
	);
}

export type {
	AnsibleCommand,
	AnsibleCommandRequestInput,
	AnsibleEngineStatus,
	AnsibleExecutionTarget,
	AnsibleInventoryGroup,
	AnsibleInventoryHost,
	AnsibleProjectAnswer,
	GalaxyItem,
	RunOutput
} from './generated/contract';
