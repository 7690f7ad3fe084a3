// The page's view of the MCP server: the last status the back end answered, the agents, a busy
// flag and the last error. Every call sets busy, clears the error, keeps the answer as the new
// status (a share change answers only the shared ids) and, on failure, keeps the error text and
// gives null. A change the user asked for (start, stop, a choice, a share, the restore after
// unlocking) also shows its failure as a toast, and every change bumps `version`, so the page's
// drop-downs, keyed on it, are drawn again from what is in force. The settings page, the tab bar's
// share button and the status bar's chips read it.
import { errorText } from '$lib/ipc';
import { toast } from '$lib/stores/toasts.svelte';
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
	/** Bumped after every change, whether it took or not. */
	version = $state(0);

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

	/** A change the user asked for: a failure is shown, and the controls are drawn again. */
	private async change<T>(call: () => Promise<T | null>): Promise<T | null> {
		const answer = await call();
		this.version += 1;
		if (answer === null) toast(this.error, 'error');
		return answer;
	}

	refresh = () => this.status$(api.mcpStatus);
	restore = () => this.change(() => this.status$(api.mcpRestore));
	loadAgents = () => this.run(api.mcpListAgents, (agents) => (this.agents = agents));
	start = (port: number | null) => this.change(() => this.status$(() => api.mcpStart(port)));
	stop = () => this.change(() => this.status$(api.mcpStop));
	regenerate = () => this.change(() => this.status$(api.mcpRegenerateToken));
	setAgent = (agentId: string) => this.change(() => this.status$(() => api.mcpSetAgent(agentId)));
	setMode = (mode: McpMode) => this.change(() => this.status$(() => api.mcpSetMode(mode)));
	setSessionAgent = (id: string, agentId: string | null) =>
		this.change(() => this.status$(() => api.mcpSetSessionAgent(id, agentId)));
	setSessionMode = (id: string, mode: McpMode | null) =>
		this.change(() => this.status$(() => api.mcpSetSessionMode(id, mode)));
	share = (id: string, kind: 'ssh' | 'local', host: string, username: string) =>
		this.change(async () => {
			const ids = await this.shared$(() => api.mcpShareSession(id, kind, host, username));
			// The per-session list comes with the status only.
			if (ids) await this.refresh();
			return ids;
		});
	unshare = (id: string) =>
		this.change(async () => {
			const ids = await this.shared$(() => api.mcpUnshareSession(id));
			if (ids) await this.refresh();
			return ids;
		});
	/** Puts the drop-downs back to what is in force (a choice the user withdrew). */
	redraw = () => {
		this.version += 1;
	};
}

export const mcp = new McpStore();
