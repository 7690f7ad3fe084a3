// The Ansible commands: projects with their inventory, the project folder's files and the
// generated inventory, roles, collections and vault files, and the execution engines. Argument and
// reply types come from the generated contract.
import { invoke, listenPrefix, type UnlistenFn } from '$lib/ipc';
import type {
	AnsibleCommandRequestInput,
	AnsibleInventoryGroupInput,
	AnsibleInventoryHostInput,
	RunOutput
} from './generated/contract';

export const ansibleListProjects = () => invoke('ansible_list_projects');
export const ansibleCreateProject = (name: string, path: string, description: string) =>
	invoke('ansible_create_project', { name, path, description });
export const ansibleOpenProject = (projectId: string) => invoke('ansible_open_project', { projectId });
export const ansibleUpdateInventory = (
	projectId: string,
	hosts: AnsibleInventoryHostInput[],
	groups: AnsibleInventoryGroupInput[]
) => invoke('ansible_update_inventory', { projectId, hosts, groups });
export const ansibleDeleteProject = (projectId: string) => invoke('ansible_delete_project', { projectId });

export const ansibleListFiles = (projectId: string) => invoke('ansible_list_files', { projectId });
export const ansibleReadFile = (projectId: string, filename: string) =>
	invoke('ansible_read_file', { projectId, filename });
export const ansibleWriteFile = (projectId: string, filename: string, content: string) =>
	invoke('ansible_write_file', { projectId, filename, content });
export const ansibleGenerateInventory = (projectId: string) => invoke('ansible_generate_inventory', { projectId });
export const ansibleWriteInventory = (projectId: string, content: string, filename?: string | null) =>
	invoke('ansible_write_inventory', { projectId, content, filename });

export const ansibleListRoles = (projectId: string) => invoke('ansible_list_roles', { projectId });
export const ansibleListCollections = (projectId: string) => invoke('ansible_list_collections', { projectId });
export const ansibleVaultView = (projectId: string, vaultFile: string) =>
	invoke('ansible_vault_view', { projectId, vaultFile });

export const ansibleEngines = () => invoke('ansible_engines');
export const ansibleRemoteEngine = (connectionId: string) => invoke('ansible_remote_engine', { connectionId });

// ---- runs ---------------------------------------------------------------------------------------

/** Starts a run; answers its id. Its output comes on "ansible-output-<run id>". */
/** `vaultPassword`: one typed for this run alone (the project has none stored); never kept. */
export const ansibleRunCommand = (request: AnsibleCommandRequestInput, vaultPassword?: string) =>
	invoke('ansible_run_command', vaultPassword ? { request, vaultPassword } : { request });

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
