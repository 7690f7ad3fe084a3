// The page's one Ansible store: the tool's status and the engines, the project list, the open
// project with its files, roles and collections, the engine picker's choice, and the run.
import {
	ansibleEngines,
	ansibleListCollections,
	ansibleListFiles,
	ansibleListProjects,
	ansibleListRoles,
	ansibleOpenProject,
	ansibleRemoteEngine,
	ansibleRunCommand,
	listenAnsibleOutput,
	type AnsibleEngineStatus,
	type AnsibleProjectAnswer,
	type AnsibleCommandRequestInput,
	type AnsibleExecutionTarget,
	type GalaxyItem
} from '$lib/api/ansible';
import type { SshConnectionInfo, ToolInstallStatus } from '$lib/api/generated/contract';
import { sshListConnections } from '$lib/api/ssh';
import { toolchainCheck } from '$lib/api/toolchain';
import { installToolWithLog, loadProjectList, openProjectInto } from '$lib/features/devops/project-store';
import { LineJoiner, RunFollower } from '$lib/features/devops/run-stream';
import { errorText } from '$lib/ipc';
import { beginAnsibleRun, feedAnsibleRun, idleAnsibleRun, type AnsibleRunView } from './run-feed';

export type Tab = 'playbooks' | 'inventory' | 'dependencies' | 'vault';
/** The engine picker's choice: an engine of `ansible_engines`, or an SSH connection. */
export type EngineChoice = { kind: 'engine'; engine: 'native' | 'wsl' | 'container' } | { kind: 'ssh'; id: string };
/** A connection's remote engine: being checked, or its answer (a failure as an unavailable engine). */
export type RemoteCheck = 'checking' | AnsibleEngineStatus;

/** The run target of a choice. */
export function targetOf(choice: EngineChoice | null): AnsibleExecutionTarget | null {
	if (!choice) return null;
	if (choice.kind === 'ssh') return { type: 'ssh', connection_id: choice.id };
	return choice.engine === 'native' ? { type: 'local' } : { type: choice.engine };
}

class AnsibleStore {
	tool = $state<ToolInstallStatus | 'failed' | null>(null);
	engines = $state<AnsibleEngineStatus[] | null>(null);
	continued = $state(false);
	installLines = $state<string[]>([]);
	installing = $state(false);
	installResult = $state<boolean | null>(null);
	projects = $state<AnsibleProjectAnswer[]>([]);
	project = $state<AnsibleProjectAnswer | null>(null);
	files = $state<string[]>([]);
	roles = $state<GalaxyItem[]>([]);
	collections = $state<GalaxyItem[]>([]);
	tab = $state<Tab>('playbooks');
	/** The file shown in place of the tabs: its text, or why it could not be read. */
	openFile = $state<{ name: string; content: string; error: string | null } | null>(null);
	connections = $state<SshConnectionInfo[]>([]);
	remote = $state<Record<string, RemoteCheck>>({});
	choice = $state<EngineChoice | null>(null);
	run = $state<AnsibleRunView>(idleAnsibleRun());
	error = $state<string | null>(null);
	private readonly runs = new RunFollower<import('$lib/api/ansible').RunOutput>(listenAnsibleOutput);

	get target(): AnsibleExecutionTarget | null {
		return targetOf(this.choice);
	}

	async checkTool(): Promise<void> {
		const [tool, engines] = await Promise.all([
			toolchainCheck('ansible').catch(() => 'failed' as const),
			ansibleEngines().catch(() => [] as AnsibleEngineStatus[])
		]);
		this.tool = tool;
		this.engines = engines;
	}

	async installTool(): Promise<void> {
		await installToolWithLog('ansible', this, () => this.checkTool());
	}

	async loadProjects(): Promise<void> {
		await loadProjectList(this, ansibleListProjects);
	}

	async open(projectId: string): Promise<void> {
		await openProjectInto(
			this,
			() => ansibleOpenProject(projectId),
			async () => {
				this.run = idleAnsibleRun();
				this.tab = 'playbooks';
				this.openFile = null;
				await Promise.all([this.refreshFiles(), this.refreshDependencies()]);
			}
		);
	}

	close(): void {
		this.project = null;
		void this.loadProjects();
	}

	replace(project: AnsibleProjectAnswer): void {
		this.project = project;
	}

	async refreshFiles(): Promise<void> {
		if (!this.project) return;
		this.files = await ansibleListFiles(this.project.id).catch(() => []);
	}

	async refreshDependencies(): Promise<void> {
		const project = this.project;
		if (!project) return;
		[this.roles, this.collections] = await Promise.all([
			ansibleListRoles(project.id).catch(() => []),
			ansibleListCollections(project.id).catch(() => [])
		]);
	}

	/** Loads engines and connections; chooses the first available engine, else the first connection. */
	async loadEngines(): Promise<void> {
		const [engines, connections] = await Promise.all([
			ansibleEngines().catch(() => [] as AnsibleEngineStatus[]),
			sshListConnections().catch(() => [] as SshConnectionInfo[])
		]);
		this.engines = engines;
		this.connections = connections;
		if (this.choice) return;
		const first = engines.find((e) => e.available && e.kind !== 'remote');
		if (first) this.choice = { kind: 'engine', engine: first.kind as 'native' | 'wsl' | 'container' };
		else if (connections.length) await this.choose({ kind: 'ssh', id: connections[0].id });
	}

	/** Takes `choice` as the run target; an SSH connection's remote engine is checked. */
	async choose(choice: EngineChoice | null): Promise<void> {
		this.choice = choice;
		if (choice?.kind !== 'ssh') return;
		const id = choice.id;
		this.remote[id] = 'checking';
		try {
			this.remote[id] = await ansibleRemoteEngine(id);
		} catch (e) {
			this.remote[id] = {
				kind: 'remote',
				available: false,
				version: null,
				reason: errorText(e),
				unofficial: false,
				detail: null
			};
		}
	}

	/**
	 * Starts a run of `request` (its project and target filled in); resolves once it has its id
	 * (true) or failed to start (false). The output listener is set first, so early lines are kept.
	 */
	async start(
		request: Omit<AnsibleCommandRequestInput, 'projectId' | 'target'>,
		vaultPassword?: string
	): Promise<boolean> {
		const project = this.project;
		const target = this.target;
		if (!project || !target || this.run.running) return false;
		this.openFile = null;
		beginAnsibleRun(this.run, request.command);
		const joiner = new LineJoiner();
		return this.runs.start({
			startIt: () =>
				ansibleRunCommand({ ...request, projectId: project.id, target: $state.snapshot(target) }, vaultPassword),
			feed: (payload) => feedAnsibleRun(this.run, joiner, payload),
			ended: () => {
				void this.refreshFiles();
			},
			accepted: (runId) => {
				this.run.runId = runId;
			},
			failed: (message) => {
				this.run.lines.push({ stream: 'system', line: message });
				this.run.exitCode = -1;
				this.run.running = false;
			}
		});
	}
}

export const ansible = new AnsibleStore();
