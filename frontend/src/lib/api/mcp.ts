// The MCP server's commands: the server on and off, its token, the agent and approval mode (global
// and per shared session), sharing terminals, and the answer to an approval question. Argument and
// reply types come from the generated contract.
import { invoke } from '$lib/ipc';
import type { McpMode } from './generated/contract';

export type {
	McpAgentSummary,
	McpMode,
	McpServerSettings,
	McpSessionKind,
	SharedSessionSummary
} from './generated/contract';

export const mcpStatus = () => invoke('mcp_status');
export const mcpListAgents = () => invoke('mcp_list_agents');
export const mcpStart = (port: number | null) => invoke('mcp_start', { port });
export const mcpStop = () => invoke('mcp_stop');
export const mcpRestore = () => invoke('mcp_restore');
export const mcpRegenerateToken = () => invoke('mcp_regenerate_token');
export const mcpSetAgent = (agentId: string) => invoke('mcp_set_agent', { agent_id: agentId });
export const mcpSetMode = (mode: McpMode) => invoke('mcp_set_mode', { mode });
export const mcpShareSession = (sessionId: string, kind: 'ssh' | 'local', host: string, username: string) =>
	invoke('mcp_share_session', { session_id: sessionId, kind, host, username });
export const mcpUnshareSession = (sessionId: string) => invoke('mcp_unshare_session', { session_id: sessionId });
export const mcpSetSessionAgent = (sessionId: string, agentId: string | null) =>
	invoke('mcp_set_session_agent', { session_id: sessionId, agent_id: agentId });
export const mcpSetSessionMode = (sessionId: string, mode: McpMode | null) =>
	invoke('mcp_set_session_mode', { session_id: sessionId, mode });
export const mcpConfirmResponse = (promptId: string, approved: boolean) =>
	invoke('mcp_confirm_response', { prompt_id: promptId, approved });
