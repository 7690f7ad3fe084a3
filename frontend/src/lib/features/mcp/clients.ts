// The AI clients the MCP page writes a configuration for, in the page's order: how each client is
// told about this server (a command to run or a file to edit), where that goes, the text with
// "{{url}}" and "{{token}}" in it, an optional note, whether the syntax was checked against the
// vendor's own documentation, and that documentation's address (a setting of the build).
const env = (import.meta.env ?? {}) as Record<string, string | undefined>;

export type ClientFormat = 'command' | 'json' | 'yaml' | 'toml';

export interface McpClient {
	id: string;
	name: string;
	format: ClientFormat;
	/** A path shown as written, or a catalogue key naming the place; none for commands. */
	where: { path: string } | { key: string } | null;
	template: string;
	/** Catalogue key of the note, if any. */
	note: string | null;
	verified: boolean;
	docs: string;
}

const AUTH = 'Bearer {{token}}';
const json = (value: unknown) => JSON.stringify(value, null, 2);
const docs = (name: string, fallback: string) => env[`VITE_QUORV_MCP_DOCS_${name}`] ?? fallback;

export const MCP_CLIENTS: readonly McpClient[] = [
	{
		id: 'claude-code',
		name: 'Claude Code',
		format: 'command',
		where: null,
		template: `claude mcp add --transport http quorv {{url}} --header "Authorization: ${AUTH}"`,
		note: 'mcp.note_claude_code',
		verified: true,
		docs: docs('CLAUDE_CODE', 'https://docs.anthropic.com/en/docs/claude-code/mcp')
	},
	{
		id: 'gemini-cli',
		name: 'Gemini CLI',
		format: 'command',
		where: null,
		template: `gemini mcp add --transport http --header "Authorization: ${AUTH}" quorv {{url}}`,
		note: null,
		verified: true,
		docs: docs('GEMINI_CLI', 'https://github.com/google-gemini/gemini-cli/blob/main/docs/tools/mcp-server.md')
	},
	{
		id: 'cursor',
		name: 'Cursor',
		format: 'json',
		where: { key: 'mcp.where_cursor' },
		template: json({ mcpServers: { quorv: { url: '{{url}}', headers: { Authorization: AUTH } } } }),
		note: 'mcp.note_cursor',
		verified: true,
		docs: docs('CURSOR', 'https://docs.cursor.com/context/model-context-protocol')
	},
	{
		id: 'vscode',
		name: 'VS Code (Copilot)',
		format: 'json',
		where: { key: 'mcp.where_vscode' },
		template: json({ servers: { quorv: { type: 'http', url: '{{url}}', headers: { Authorization: AUTH } } } }),
		note: null,
		verified: true,
		docs: docs('VSCODE', 'https://code.visualstudio.com/docs/copilot/chat/mcp-servers')
	},
	{
		id: 'windsurf',
		name: 'Windsurf',
		format: 'json',
		where: { path: '~/.codeium/windsurf/mcp_config.json' },
		template: json({ mcpServers: { quorv: { serverUrl: '{{url}}', headers: { Authorization: AUTH } } } }),
		note: null,
		verified: true,
		docs: docs('WINDSURF', 'https://docs.windsurf.com/windsurf/cascade/mcp')
	},
	{
		id: 'zed',
		name: 'Zed',
		format: 'json',
		where: { path: 'settings.json' },
		template: json({ context_servers: { quorv: { url: '{{url}}', headers: { Authorization: AUTH } } } }),
		note: null,
		verified: true,
		docs: docs('ZED', 'https://zed.dev/docs/ai/mcp')
	},
	{
		id: 'cline',
		name: 'Cline',
		format: 'json',
		where: { key: 'mcp.where_cline' },
		template: json({
			mcpServers: {
				quorv: {
					type: 'streamableHttp',
					url: '{{url}}',
					headers: { Authorization: AUTH },
					disabled: false,
					autoApprove: []
				}
			}
		}),
		note: null,
		verified: true,
		docs: docs('CLINE', 'https://docs.cline.bot/mcp/configuring-mcp-servers')
	},
	{
		id: 'continue',
		name: 'Continue',
		format: 'yaml',
		where: { key: 'mcp.where_continue' },
		template: [
			'mcpServers:',
			'  - name: Quorv',
			'    type: streamable-http',
			'    url: {{url}}',
			'    requestOptions:',
			'      headers:',
			`        Authorization: ${AUTH}`
		].join('\n'),
		note: null,
		verified: false,
		docs: docs('CONTINUE', 'https://docs.continue.dev/customize/deep-dives/mcp')
	},
	{
		id: 'codex',
		name: 'Codex CLI',
		format: 'toml',
		where: { path: '~/.codex/config.toml' },
		template: ['[mcp_servers.quorv]', 'url = "{{url}}"', 'bearer_token_env_var = "QUORV_MCP_TOKEN"'].join('\n'),
		note: 'mcp.note_codex',
		verified: true,
		docs: docs('CODEX', 'https://github.com/openai/codex/blob/main/docs/config.md')
	},
	{
		id: 'claude-desktop',
		name: 'Claude Desktop',
		format: 'json',
		where: { key: 'mcp.where_claude_desktop' },
		template: json({
			mcpServers: {
				quorv: {
					command: 'npx',
					args: ['-y', 'mcp-remote', '{{url}}', '--allow-http', '--header', `Authorization: ${AUTH}`]
				}
			}
		}),
		note: null,
		verified: false,
		docs: docs('CLAUDE_DESKTOP', 'https://modelcontextprotocol.io/quickstart/user')
	},
	{
		id: 'jetbrains',
		name: 'JetBrains AI',
		format: 'json',
		where: { key: 'mcp.where_jetbrains' },
		template: json({ mcpServers: { quorv: { url: '{{url}}' } } }),
		note: 'mcp.note_jetbrains',
		verified: false,
		docs: docs('JETBRAINS', 'https://www.jetbrains.com/help/ai-assistant/mcp.html')
	}
];

/** The client's text with every "{{url}}" and "{{token}}" replaced; null until both are known. */
export function clientConfig(client: McpClient, url: string | null, token: string | null): string | null {
	if (!url || !token) return null;
	return client.template.replaceAll('{{url}}', () => url).replaceAll('{{token}}', () => token);
}

/** The dots that stand for the hidden token. */
export const TOKEN_DOTS = '•'.repeat(24);

/** The client's text as the page shows it while the token is hidden: the token as dots. */
export function maskedConfig(client: McpClient, url: string | null, token: string | null): string | null {
	return token ? clientConfig(client, url, TOKEN_DOTS) : null;
}
