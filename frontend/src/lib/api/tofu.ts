// The OpenTofu commands: projects and their sections, templates, catalogues, generated files,
// runs (output on "tofu-output-<run id>", either one line or a remote chunk, the last one with
// `done`), one-shot readers (plan, state, outputs, workspaces, fmt, schema, graph) and the tool's
// versions. Their records are the generated contract's.
import * as commands from '$lib/api/generated/commands';
import { listenPrefix, type UnlistenFn } from '$lib/ipc';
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

export const tofuListProjects = () => commands.tofuListProjects();
export const tofuCreateProject = (name: string, path: string, description: string) =>
	commands.tofuCreateProject({ name, path, description });
export const tofuOpenProject = (projectId: string) => commands.tofuOpenProject({ projectId });
export const tofuDeleteProject = (projectId: string) => commands.tofuDeleteProject({ projectId });
export const tofuListFiles = (projectId: string) => commands.tofuListFiles({ projectId });
export const tofuReadFile = (projectId: string, filename: string) => commands.tofuReadFile({ projectId, filename });
export const tofuGetTemplates = () => commands.tofuGetTemplates();
export const tofuApplyTemplate = (projectId: string, templateId: string) =>
	commands.tofuApplyTemplate({ projectId, templateId });

export const tofuProviderCatalog = () => commands.tofuGetProviderCatalog();
export const tofuResourceCatalog = () => commands.tofuGetResourceCatalog();
export const tofuDataSourceCatalog = () => commands.tofuGetDataSourceCatalog();
export const tofuBackendCatalog = () => commands.tofuGetBackendCatalog();
export const tofuFetchSchema = (projectId: string, target: TofuExecutionTarget) =>
	commands.tofuFetchSchema({ projectId, target });

export const tofuUpdateProviders = (projectId: string, providers: TofuProviderConfig[]) =>
	commands.tofuUpdateProviders({ projectId, providers });
export const tofuUpdateVariables = (projectId: string, variables: TofuVariableInput[]) =>
	commands.tofuUpdateVariables({ projectId, variables });
export const tofuUpdateResources = (projectId: string, resources: TofuResourceConfig[]) =>
	commands.tofuUpdateResources({ projectId, resources });
export const tofuUpdateDataSources = (projectId: string, dataSources: TofuDataSource[]) =>
	commands.tofuUpdateDataSources({ projectId, dataSources });
export const tofuUpdateLocals = (projectId: string, locals: TofuLocal[]) =>
	commands.tofuUpdateLocals({ projectId, locals });
export const tofuUpdateModules = (projectId: string, modules: TofuModuleConfig[]) =>
	commands.tofuUpdateModules({ projectId, modules });
export const tofuUpdateOutputs = (projectId: string, outputs: TofuOutputInput[]) =>
	commands.tofuUpdateOutputs({ projectId, outputs });
export const tofuUpdateEnvironments = (
	projectId: string,
	environments: TofuEnvironment[],
	activeEnvironment: string | null
) => commands.tofuUpdateEnvironments({ projectId, environments, activeEnvironment });
/** `null` removes the backend (the state stays local). */
export const tofuUpdateBackend = (projectId: string, backend: TofuBackendConfig | null) =>
	commands.tofuUpdateBackend({ projectId, backend });
/** `null` removes state encryption. */
export const tofuUpdateEncryption = (projectId: string, encryption: TofuEncryptionConfig | null) =>
	commands.tofuUpdateEncryption({ projectId, encryption });

export const tofuGenerateHcl = (projectId: string) => commands.tofuGenerateHcl({ projectId });
export const tofuWriteGeneratedFiles = (projectId: string, files: GeneratedFile[]) =>
	commands.tofuWriteGeneratedFiles({ projectId, files });

/** Starts a run; answers its id. Its output arrives on "tofu-output-<id>". */
export const tofuRunCommand = (request: TofuCommandRequestInput) => commands.tofuRunCommand({ request });
export const tofuFmt = (projectId: string, target: TofuExecutionTarget, checkOnly: boolean) =>
	commands.tofuFmt({ projectId, target, checkOnly });
export const tofuShowPlanJson = (projectId: string, target: TofuExecutionTarget) =>
	commands.tofuShowPlanJson({ projectId, target });
export const tofuDiscardPlan = (projectId: string) => commands.tofuDiscardPlan({ projectId });
export const tofuStateList = (projectId: string, target: TofuExecutionTarget) =>
	commands.tofuStateListResources({ projectId, target });
export const tofuOutputValues = (projectId: string, target: TofuExecutionTarget) =>
	commands.tofuGetOutputValues({ projectId, target });
export const tofuWorkspaceList = (projectId: string, target: TofuExecutionTarget) =>
	commands.tofuWorkspaceList({ projectId, target });
export const tofuWorkspaceNew = (projectId: string, target: TofuExecutionTarget, name: string) =>
	commands.tofuWorkspaceNew({ projectId, target, name });
export const tofuWorkspaceSelect = (projectId: string, target: TofuExecutionTarget, name: string) =>
	commands.tofuWorkspaceSelect({ projectId, target, name });
export const tofuWorkspaceDelete = (projectId: string, target: TofuExecutionTarget, name: string) =>
	commands.tofuWorkspaceDelete({ projectId, target, name });
export const tofuDependencyGraph = (projectId: string) => commands.tofuGetDependencyGraph({ projectId });

/** The executable a project's runs take (no project: the one outside any project). */
export const tofuBinaryStatus = (projectId: string | null) => commands.tofuBinaryStatus({ projectId });
/** Pins `version` for the project; `null` removes the pin (the PATH's tofu). */
export const tofuBinaryPin = (projectId: string, version: string | null) =>
	commands.tofuBinaryPin({ projectId, version });
/** Installs `version` (`null`: the latest); answers the installed version. */
export const tofuBinaryInstall = (version: string | null) => commands.tofuBinaryInstall({ version });
export const tofuBinaryRemove = (version: string) => commands.tofuBinaryRemove({ version });

/**
 * Hears every run's output from now on, before `tofu_run_command` has answered the run's id (the
 * first lines of a quick run may come before the answer). `handler` gets the event's run id.
 */
export function listenRunOutput(handler: (runId: string, payload: RunOutput) => void): UnlistenFn {
	return listenPrefix(RUN_OUTPUT_PREFIX, (event) =>
		handler(event.event.slice(RUN_OUTPUT_PREFIX.length), event.payload)
	);
}
