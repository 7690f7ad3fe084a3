// The MCP screens' rules: the approval modes with their labels, the port field, what a shared
// session's chips show (the effective agent and mode, overridden or global), and the share button
// of a terminal tab.
import type { McpAgentSummary, McpMode, McpServerSettings } from '$lib/api/mcp';

export const MODES: readonly { id: McpMode; label: string; hint: string }[] = [
	{ id: 'ask', label: 'mcp.mode_ask', hint: 'mcp.mode_ask_hint' },
	{ id: 'auto_safe', label: 'mcp.mode_auto_safe', hint: 'mcp.mode_auto_safe_hint' },
	{ id: 'auto', label: 'mcp.mode_auto', hint: 'mcp.mode_auto_hint' },
	{ id: 'dangerous', label: 'mcp.mode_dangerous', hint: 'mcp.mode_dangerous_hint' }
];

export const modeLabel = (mode: McpMode) => MODES.find((m) => m.id === mode)?.label ?? 'mcp.mode_ask';

/** The port to start with: a whole number above 0 (and a port), else null (the system picks). */
export function portToStart(text: string): number | null {
	const trimmed = text.trim();
	if (!/^\d+$/.test(trimmed)) return null;
	const port = Number(trimmed);
	return port > 0 && port <= 65535 ? port : null;
}

/** The tone of a mode's chip. */
export function modeTone(mode: McpMode): 'normal' | 'warning' | 'danger' {
	if (mode === 'dangerous') return 'danger';
	return mode === 'auto' || mode === 'auto_safe' ? 'warning' : 'normal';
}

export interface Chips {
	agentName: string;
	agentReadOnly: boolean;
	agentOverridden: boolean;
	mode: McpMode;
	modeOverridden: boolean;
	agentOverride: string | null;
	modeOverride: McpMode | null;
}

/** The chips of a session: none unless the server runs and the session is shared. */
export function chipsOf(
	status: McpServerSettings,
	agents: readonly McpAgentSummary[],
	sessionId: string | undefined
): Chips | null {
	if (!sessionId || !status.enabled || !status.sharedSessionIds.includes(sessionId)) return null;
	const session = status.sessions.find((s) => s.sessionId === sessionId);
	const agentOverride = session?.agentId ?? null;
	const modeOverride = session?.mode ?? null;
	const agentId = agentOverride ?? status.agentId;
	const agent = agents.find((a) => a.id === agentId);
	return {
		agentName: agent?.name ?? status.agentName,
		agentReadOnly: agent ? agent.readOnly : agentOverride === null && status.readOnly,
		agentOverridden: agentOverride !== null,
		mode: modeOverride ?? status.mode,
		modeOverridden: modeOverride !== null,
		agentOverride,
		modeOverride
	};
}

export interface ShareTarget {
	sessionId: string;
	kind: 'ssh' | 'local';
	host: string;
	username: string;
}

interface TabLike {
	id: string;
	type: string;
	connectionId?: string;
	sshConnectParams?: { host?: string; username?: string };
}

/** What the tab's share button shares: an SSH tab's connection or a local tab; else nothing. */
export function shareTarget(tab: TabLike): ShareTarget | null {
	if (tab.type === 'local') return { sessionId: tab.id, kind: 'local', host: 'localhost', username: '' };
	if (tab.type === 'ssh' && tab.connectionId) {
		return {
			sessionId: tab.connectionId,
			kind: 'ssh',
			host: tab.sshConnectParams?.host ?? '',
			username: tab.sshConnectParams?.username ?? ''
		};
	}
	return null;
}

/** The label of a shared session: "user@host", the host, or the session id. */
export function sessionLabel(s: { sessionId: string; host: string; username: string }): string {
	if (s.username && s.host) return `${s.username}@${s.host}`;
	return s.host || s.sessionId;
}
