// The page's one OpenTofu store: the tool's state, the project list, the open project and its
// files, the run (lines, summary, saved plan), the catalogues and the run target.
import { toolchainCheck } from '$lib/api/toolchain';
import { installToolWithLog, loadProjectList, openProjectInto } from '$lib/features/devops/project-store';
import { sshListConnections } from '$lib/api/ssh';
import {
	listenRunOutput,
	tofuBackendCatalog,
	tofuDataSourceCatalog,
	tofuFetchSchema,
	tofuListFiles,
	tofuListProjects,
	tofuOpenProject,
	tofuProviderCatalog,
	tofuResourceCatalog,
	tofuRunCommand,
	type BackendCatalogEntry,
	type DataSourceCatalogEntry,
	type ProviderSchemaSummary,
	type ProviderCatalogEntry,
	type ResourceCatalogEntry,
	type RunOutput,
	type SshConnectionInfo,
	type TofuCommand,
	type TofuExecutionTarget,
	type TofuProject
} from '$lib/api/tofu';
import { errorText } from '$lib/ipc';
import { RunFollower } from '$lib/features/devops/run-stream';
import { beginRun, endRun, feedRun, idleRun, LineJoiner, type RunView } from './run-feed';
import { remoteHost, varFileOf } from './rules';

export type ToolState = 'unknown' | 'missing' | 'installed';
export type Tab = 'overview' | 'code' | 'state';

const STATE_COMMANDS: readonly TofuCommand[] = ['stateShow', 'stateRm', 'stateMv', 'import'];

class TofuStore {
	tool = $state<ToolState>('unknown');
	installLines = $state<string[]>([]);
	installing = $state(false);
	installResult = $state<boolean | null>(null);
	projects = $state<TofuProject[]>([]);
	project = $state<TofuProject | null>(null);
	files = $state<string[]>([]);
	run = $state<RunView>(idleRun());
	tab = $state<Tab>('overview');
	view = $state<'run' | 'plan'>('run');
	openFile = $state<{ name: string; content: string } | null>(null);
	target = $state<TofuExecutionTarget>({ type: 'local' });
	connections = $state<SshConnectionInfo[]>([]);
	autoApprove = $state(false);
	/** user@host of the SSH target of the last plan (its saved plan lives there too), or null for this machine. */
	planHost = $state<string | null>(null);
	error = $state<string | null>(null);
	providerCatalog = $state<ProviderCatalogEntry[]>([]);
	resourceCatalog = $state<ResourceCatalogEntry[]>([]);
	dataSourceCatalog = $state<DataSourceCatalogEntry[]>([]);
	backendCatalog = $state<BackendCatalogEntry[]>([]);
	/** The open project's live provider schemas (`tofu_fetch_schema`), once loaded. */
	schemas = $state<ProviderSchemaSummary[] | null>(null);
	schemaError = $state<string | null>(null);
	schemaLoading = $state(false);
	private catalogsLoaded = false;
	private readonly runs = new RunFollower<RunOutput>(listenRunOutput);

	async checkTool(): Promise<void> {
		try {
			const status = await toolchainCheck('tofu');
			this.tool = status.installed ? 'installed' : 'missing';
		} catch {
			this.tool = 'missing';
		}
	}

	async installTool(): Promise<void> {
		await installToolWithLog('tofu', this, () => this.checkTool());
	}

	async loadProjects(): Promise<void> {
		await loadProjectList(this, tofuListProjects);
	}

	async loadCatalogs(): Promise<void> {
		if (this.catalogsLoaded) return;
		this.catalogsLoaded = true;
		const safe = async <T>(load: () => Promise<T[]>): Promise<T[]> => load().catch(() => []);
		[this.providerCatalog, this.resourceCatalog, this.dataSourceCatalog, this.backendCatalog] = await Promise.all([
			safe(tofuProviderCatalog),
			safe(tofuResourceCatalog),
			safe(tofuDataSourceCatalog),
			safe(tofuBackendCatalog)
		]);
	}

	async open(projectId: string): Promise<void> {
		await openProjectInto(
			this,
			() => tofuOpenProject(projectId),
			async () => {
				this.schemas = null;
				this.schemaError = null;
				this.run = idleRun();
				this.tab = 'overview';
				this.view = 'run';
				this.openFile = null;
				await this.refreshFiles();
				void this.loadCatalogs();
			}
		);
	}

	close(): void {
		this.project = null;
		void this.loadProjects();
	}

	/** The updated project an update command answered replaces the open one. */
	replace(project: TofuProject): void {
		this.project = project;
	}

	/** Loads the providers' schemas on the run target (the project needs `init` there first). */
	async loadSchema(): Promise<void> {
		const project = this.project;
		if (!project) return;
		this.schemaLoading = true;
		this.schemaError = null;
		try {
			const schemas = await tofuFetchSchema(project.id, $state.snapshot(this.target));
			if (this.project?.id === project.id) this.schemas = schemas;
		} catch (e) {
			this.schemaError = errorText(e);
		} finally {
			this.schemaLoading = false;
		}
	}

	async refreshFiles(): Promise<void> {
		if (!this.project) return;
		this.files = await tofuListFiles(this.project.id).catch(() => []);
	}

	async refreshConnections(): Promise<void> {
		this.connections = await sshListConnections().catch(() => []);
	}

	/**
	 * Starts `command`; resolves once the run has its id (true) or failed to start (false). The
	 * output listener is set first, so lines sent before the answer are kept.
	 */
	async start(command: TofuCommand, extraArgs: string[] = [], autoApprove = this.autoApprove): Promise<boolean> {
		const project = this.project;
		if (!project || this.run.running) return false;
		const isState = STATE_COMMANDS.includes(command);
		this.openFile = null;
		this.tab = 'overview';
		this.view = 'run';
		beginRun(this.run, command);
		if (command === 'plan') this.planHost = remoteHost(this.target, this.connections);
		const joiner = new LineJoiner();
		return this.runs.start({
			startIt: () =>
				tofuRunCommand({
					projectId: project.id,
					command,
					target: $state.snapshot(this.target),
					autoApprove: command === 'destroy' ? true : isState ? false : autoApprove,
					varFile: isState ? null : varFileOf(project),
					extraArgs
				}),
			feed: (payload) => feedRun(this.run, joiner, payload),
			ended: () => {
				void this.refreshFiles();
			},
			accepted: (runId) => {
				this.run.runId = runId;
			},
			failed: (message) => {
				this.run.lines.push({ stream: 'system', line: message });
				endRun(this.run, -1);
			}
		});
	}
}

export const tofu = new TofuStore();
