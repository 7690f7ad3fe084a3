// The page's view of the MCP server: the last status the back end answered, the agents, a busy
// flag and the last error. Every call sets busy, clears the error, keeps the answer as the new
// status (a share change answers only the shared ids) and, on failure, keeps the error text and
// gives null. The settings page, the tab bar's share button and the status bar's chips read it.
import { errorText } from '$lib/ipc';
import * as api from '$lib/api/mcp';
import type { McpAgentSummary, McpMode, McpServerSettings } from '$lib/api/mcp';

export const DEFAULT_STATUS: McpServerSettings = {
	enabled: false,
	port: null,
	token: null,
	agentId: 'architect',
	agentName: 'Architect',
	readOnly: true,
	sharedSessionIds: [],
	mode: 'ask',
	sessions: [],
	url: null
};

class McpStore {
	status = $state<McpServerSettings>({ ...DEFAULT_STATUS });
	agents = $state<McpAgentSummary[]>([]);
	busy = $state(false);
	error = $state('');
	loaded = $state(false);

	private async run<T>(call: () => Promise<T>, keep: (answer: T) => void): Promise<T | null> {
		this.busy = true;
		this.error = '';
		try {
			const answer = await call();
			keep(answer);
			return answer;
		} catch (e) {
			this.error = errorText(e);
			return null;
		} finally {
			this.busy = false;
		}
	}

	private status$ = (call: () => Promise<McpServerSettings>) =>
		this.run(call, (answer) => {
			this.status = answer;
			this.loaded = true;
		});

	private shared$ = (call: () => Promise<string[]>) =>
		this.run(call, (ids) => {
			this.status = { ...this.status, sharedSessionIds: ids };
		});

	refresh = () => this.status$(api.mcpStatus);
	restore = () => this.status$(api.mcpRestore);
	loadAgents = () => this.run(api.mcpListAgents, (agents) => (this.agents = agents));
	start = (port: number | null) => this.status$(() => api.mcpStart(port));
	stop = () => this.status$(api.mcpStop);
	regenerate = () => this.status$(api.mcpRegenerateToken);
	setAgent = (agentId: string) => this.status$(() => api.mcpSetAgent(agentId));
	setMode = (mode: McpMode) => this.status$(() => api.mcpSetMode(mode));
	setSessionAgent = (id: string, agentId: string | null) => this.status$(() => api.mcpSetSessionAgent(id, agentId));
	setSessionMode = (id: string, mode: McpMode | null) => this.status$(() => api.mcpSetSessionMode(id, mode));
	share = async (id: string, kind: 'ssh' | 'local', host: string, username: string) => {
		const ids = await this.shared$(() => api.mcpShareSession(id, kind, host, username));
		// The per-session list comes with the status only.
		if (ids) await this.refresh();
		return ids;
	};
	unshare = async (id: string) => {
		const ids = await this.shared$(() => api.mcpUnshareSession(id));
		if (ids) await this.refresh();
		return ids;
	};
}

export const mcp = new McpStore();
