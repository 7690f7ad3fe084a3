// The OpenTofu commands: projects and their sections, templates, catalogues, generated files,
// runs (output on "tofu-output-<run id>", either one line or a remote chunk, the last one with
// `done`), one-shot readers (plan, state, outputs, workspaces, fmt, schema, graph) and the tool's
// versions. Their records are the generated contract's.
import { invoke, listenPrefix, type UnlistenFn } from '$lib/ipc';
import type {
	GeneratedFile,
	RunOutput,
	TofuBackendConfig,
	TofuCommandRequestInput,
	TofuDataSource,
	TofuEncryptionConfig,
	TofuEnvironment,
	TofuExecutionTarget,
	TofuLocal,
	TofuModuleConfig,
	TofuOutputInput,
	TofuProviderConfig,
	TofuResourceConfig,
	TofuVariableInput
} from './generated/contract';

export type {
	AttributeChange,
	BackendCatalogEntry,
	CatalogField,
	DependencyGraph,
	FieldType,
	GeneratedFile,
	GraphEdge,
	GraphNode,
	InstallProgress,
	PlanAction,
	PlanChange,
	PlanSummary,
	ProviderCatalogEntry,
	ProviderSchemaSummary,
	RemoteOutputChunk,
	SchemaAttribute,
	ResourceCatalogEntry,
	DataSourceCatalogEntry,
	RunOutput,
	RunOutputLine,
	SshConnectionInfo,
	TofuBackendConfig,
	TofuCommand,
	TofuCommandRequestInput,
	TofuDataSource,
	TofuEncryptionConfig,
	TofuEnvironment,
	TofuExecutionTarget,
	TofuFmtResult,
	TofuLocal,
	TofuModuleConfig,
	TofuOutput,
	TofuOutputInput,
	TofuOutputValue,
	TofuProject,
	TofuProviderConfig,
	TofuResourceConfig,
	TofuTemplateSummary,
	TofuVarType,
	TofuVariable,
	TofuVariableInput,
	TofuWorkspaceList,
	ToolchainStatus
} from './generated/contract';

/** The prefix of every run's output event; the run id follows it. */
export const RUN_OUTPUT_PREFIX = 'tofu-output-';

export const tofuListProjects = () => invoke('tofu_list_projects');
export const tofuCreateProject = (name: string, path: string, description: string) =>
	invoke('tofu_create_project', { name, path, description });
export const tofuOpenProject = (projectId: string) => invoke('tofu_open_project', { projectId });
export const tofuDeleteProject = (projectId: string) => invoke('tofu_delete_project', { projectId });
export const tofuListFiles = (projectId: string) => invoke('tofu_list_files', { projectId });
export const tofuReadFile = (projectId: string, filename: string) => invoke('tofu_read_file', { projectId, filename });
export const tofuGetTemplates = () => invoke('tofu_get_templates');
export const tofuApplyTemplate = (projectId: string, templateId: string) =>
	invoke('tofu_apply_template', { projectId, templateId });

export const tofuProviderCatalog = () => invoke('tofu_get_provider_catalog');
export const tofuResourceCatalog = () => invoke('tofu_get_resource_catalog');
export const tofuDataSourceCatalog = () => invoke('tofu_get_data_source_catalog');
export const tofuBackendCatalog = () => invoke('tofu_get_backend_catalog');
export const tofuFetchSchema = (projectId: string, target: TofuExecutionTarget) =>
	invoke('tofu_fetch_schema', { projectId, target });

export const tofuUpdateProviders = (projectId: string, providers: TofuProviderConfig[]) =>
	invoke('tofu_update_providers', { projectId, providers });
export const tofuUpdateVariables = (projectId: string, variables: TofuVariableInput[]) =>
	invoke('tofu_update_variables', { projectId, variables });
export const tofuUpdateResources = (projectId: string, resources: TofuResourceConfig[]) =>
	invoke('tofu_update_resources', { projectId, resources });
export const tofuUpdateDataSources = (projectId: string, dataSources: TofuDataSource[]) =>
	invoke('tofu_update_data_sources', { projectId, dataSources });
export const tofuUpdateLocals = (projectId: string, locals: TofuLocal[]) =>
	invoke('tofu_update_locals', { projectId, locals });
export const tofuUpdateModules = (projectId: string, modules: TofuModuleConfig[]) =>
	invoke('tofu_update_modules', { projectId, modules });
export const tofuUpdateOutputs = (projectId: string, outputs: TofuOutputInput[]) =>
	invoke('tofu_update_outputs', { projectId, outputs });
export const tofuUpdateEnvironments = (
	projectId: string,
	environments: TofuEnvironment[],
	activeEnvironment: string | null
) => invoke('tofu_update_environments', { projectId, environments, activeEnvironment });
/** `null` removes the backend (the state stays local). */
export const tofuUpdateBackend = (projectId: string, backend: TofuBackendConfig | null) =>
	invoke('tofu_update_backend', { projectId, backend });
/** `null` removes state encryption. */
export const tofuUpdateEncryption = (projectId: string, encryption: TofuEncryptionConfig | null) =>
	invoke('tofu_update_encryption', { projectId, encryption });

export const tofuGenerateHcl = (projectId: string) => invoke('tofu_generate_hcl', { projectId });
export const tofuWriteGeneratedFiles = (projectId: string, files: GeneratedFile[]) =>
	invoke('tofu_write_generated_files', { projectId, files });

/** Starts a run; answers its id. Its output arrives on "tofu-output-<id>". */
export const tofuRunCommand = (request: TofuCommandRequestInput) => invoke('tofu_run_command', { request });
export const tofuFmt = (projectId: string, target: TofuExecutionTarget, checkOnly: boolean) =>
	invoke('tofu_fmt', { projectId, target, checkOnly });
export const tofuShowPlanJson = (projectId: string, target: TofuExecutionTarget) =>
	invoke('tofu_show_plan_json', { projectId, target });
export const tofuDiscardPlan = (projectId: string) => invoke('tofu_discard_plan', { projectId });
export const tofuStateList = (projectId: string, target: TofuExecutionTarget) =>
	invoke('tofu_state_list_resources', { projectId, target });
export const tofuOutputValues = (projectId: string, target: TofuExecutionTarget) =>
	invoke('tofu_get_output_values', { projectId, target });
export const tofuWorkspaceList = (projectId: string, target: TofuExecutionTarget) =>
	invoke('tofu_workspace_list', { projectId, target });
export const tofuWorkspaceNew = (projectId: string, target: TofuExecutionTarget, name: string) =>
	invoke('tofu_workspace_new', { projectId, target, name });
export const tofuWorkspaceSelect = (projectId: string, target: TofuExecutionTarget, name: string) =>
	invoke('tofu_workspace_select', { projectId, target, name });
export const tofuWorkspaceDelete = (projectId: string, target: TofuExecutionTarget, name: string) =>
	invoke('tofu_workspace_delete', { projectId, target, name });
export const tofuDependencyGraph = (projectId: string) => invoke('tofu_get_dependency_graph', { projectId });

/** The executable a project's runs take (no project: the one outside any project). */
export const tofuBinaryStatus = (projectId: string | null) => invoke('tofu_binary_status', { projectId });
/** Pins `version` for the project; `null` removes the pin (the PATH's tofu). */
export const tofuBinaryPin = (projectId: string, version: string | null) =>
	invoke('tofu_binary_pin', { projectId, version });
/** Installs `version` (`null`: the latest); answers the installed version. */
export const tofuBinaryInstall = (version: string | null) => invoke('tofu_binary_install', { version });
export const tofuBinaryRemove = (version: string) => invoke('tofu_binary_remove', { version });

/**
 * Hears every run's output from now on, before `tofu_run_command` has answered the run's id (the
 * first lines of a quick run may come before the answer). `handler` gets the event's run id.
 */
export function listenRunOutput(handler: (runId: string, payload: RunOutput) => void): UnlistenFn {
	return listenPrefix(RUN_OUTPUT_PREFIX, (event) =>
		handler(event.event.slice(RUN_OUTPUT_PREFIX.length), event.payload)
	);
}
