// The MCP server's commands: the server on and off, its token, the agent and approval mode (global
// and per shared session), sharing terminals, and the answer to an approval question. Argument and
// reply types come from the generated contract.
import * as commands from '$lib/api/generated/commands';
import type { McpMode } from './generated/contract';

export type {
	McpAgentSummary,
	McpMode,
	McpServerSettings,
	McpSessionKind,
	SharedSessionSummary
} from './generated/contract';

export const mcpStatus = () => commands.mcpStatus();
export const mcpListAgents = () => commands.mcpListAgents();
export const mcpStart = (port: number | null) => commands.mcpStart({ port });
export const mcpStop = () => commands.mcpStop();
export const mcpRestore = () => commands.mcpRestore();
export const mcpRegenerateToken = () => commands.mcpRegenerateToken();
export const mcpSetAgent = (agentId: string) => commands.mcpSetAgent({ agent_id: agentId });
export const mcpSetMode = (mode: McpMode) => commands.mcpSetMode({ mode });
export const mcpShareSession = (sessionId: string, kind: 'ssh' | 'local', host: string, username: string) =>
	commands.mcpShareSession({ session_id: sessionId, kind, host, username });
export const mcpUnshareSession = (sessionId: string) => commands.mcpUnshareSession({ session_id: sessionId });
export const mcpSetSessionAgent = (sessionId: string, agentId: string | null) =>
	commands.mcpSetSessionAgent({ session_id: sessionId, agent_id: agentId });
export const mcpSetSessionMode = (sessionId: string, mode: McpMode | null) =>
	commands.mcpSetSessionMode({ session_id: sessionId, mode });
export const mcpConfirmResponse = (promptId: string, approved: boolean) =>
	commands.mcpConfirmResponse({ prompt_id: promptId, approved });
