import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setIpcClient } from '$lib/ipc';
import { createHarness, type Harness } from '$lib/testing/fake-socket';
import type { McpServerSettings } from '$lib/api/mcp';
import type { McpConfirmQuestion } from '$lib/api/generated/contract';
import { approvalQuestion, approvals, ARM_MS, QUESTION_LIFETIME_MS } from './approvals.svelte';
import { clientConfig, MCP_CLIENTS } from './clients';
import { shownParts, shownText } from './escape';
import { DEFAULT_STATUS } from './mcp-store.svelte';
import { chipsOf, modeTone, portToStart, sessionLabel, shareTarget } from './rules';

describe('the command as the approval shows it', () => {
	it.each([
		['ls -la /etc', 'ls -la /etc'],
		['echo a\tb', 'echo a\\tb'],
		['ls\r', 'ls\\r'],
		['printf x\x1b[2J', 'printf x\\e[2J'],
		['rm x\x7f\x7f', 'rm x\\x7F\\x7F'],
		['a\x00b', 'a\\0b'],
		['ctrl-u\x15', 'ctrl-u\\x15'],
		['c1\u0085\u009b', 'c1\\x85\\x9B'],
		['echo safe\u202e#fr- mr', 'echo safe\\u{202E}#fr- mr'],
		['x\u2066y\u2069\u200f\u061c', 'x\\u{2066}y\\u{2069}\\u{200F}\\u{061C}'],
		['zero\u200bwidth\ufeff', 'zero\\u{200B}width\\u{FEFF}'],
		['line\u2028sep', 'line\\u{2028}sep'],
		['soft\u00adhy\u034fphen', 'soft\\xADhy\\u{034F}phen'],
		['fill\u115f\u1160\u3164\u180e', 'fill\\u{115F}\\u{1160}\\u{3164}\\u{180E}'],
		['vs\ufe00\ufe0f', 'vs\\u{FE00}\\u{FE0F}'],
		['tag\u{e0000}\u{e0041}\u{e007f}', 'tag\\u{E0000}\\u{E0041}\\u{E007F}'],
		['kept \u{e0080} \ufe10 \u2064', 'kept \u{e0080} \ufe10 \\u{2064}'],
		['two\nlines', 'two\\nlines'],
		['grüße 日本 🙂 a\\nb', 'grüße 日本 🙂 a\\nb']
	])('%j is shown as %j', (command, shown) => {
		expect(shownText(command)).toBe(shown);
	});

	it('marks each escape apart from the plain text, so a typed backslash never looks like one', () => {
		expect(shownParts('a\\tb\tc')).toEqual([
			{ text: 'a\\tb', escaped: false },
			{ text: '\\t', escaped: true },
			{ text: 'c', escaped: false }
		]);
	});
});

describe('client configurations', () => {
	const url = 'http://127.0.0.1:4711/mcp';
	const token = 'tok$&_-AbC';

	it('lists the eleven clients in order, Claude Code first', () => {
		expect(MCP_CLIENTS.map((c) => c.name)).toEqual([
			'Claude Code',
			'Gemini CLI',
			'Cursor',
			'VS Code (Copilot)',
			'Windsurf',
			'Zed',
			'Cline',
			'Continue',
			'Codex CLI',
			'Claude Desktop',
			'JetBrains AI'
		]);
		expect(MCP_CLIENTS.filter((c) => !c.verified).map((c) => c.id)).toEqual([
			'continue',
			'claude-desktop',
			'jetbrains'
		]);
	});

	const text = (id: string) =>
		clientConfig(
			MCP_CLIENTS.find((c) => c.id === id)!,
			url,
			token
		);

	it.each([
		['claude-code', `claude mcp add --transport http quorv ${url} --header "Authorization: Bearer ${token}"`],
		['gemini-cli', `gemini mcp add --transport http --header "Authorization: Bearer ${token}" quorv ${url}`],
		[
			'continue',
			`mcpServers:\n  - name: Quorv\n    type: streamable-http\n    url: ${url}\n    requestOptions:\n      headers:\n        Authorization: Bearer ${token}`
		],
		['codex', `[mcp_servers.quorv]\nurl = "${url}"\nbearer_token_env_var = "QUORV_MCP_TOKEN"`]
	])('%s reads as written', (id, expected) => {
		expect(text(id)).toBe(expected);
	});

	it.each([
		['cursor', { mcpServers: { quorv: { url, headers: { Authorization: `Bearer ${token}` } } } }],
		['vscode', { servers: { quorv: { type: 'http', url, headers: { Authorization: `Bearer ${token}` } } } }],
		['windsurf', { mcpServers: { quorv: { serverUrl: url, headers: { Authorization: `Bearer ${token}` } } } }],
		['zed', { context_servers: { quorv: { url, headers: { Authorization: `Bearer ${token}` } } } }],
		[
			'cline',
			{
				mcpServers: {
					quorv: {
						type: 'streamableHttp',
						url,
						headers: { Authorization: `Bearer ${token}` },
						disabled: false,
						autoApprove: []
					}
				}
			}
		],
		[
			'claude-desktop',
			{
				mcpServers: {
					quorv: {
						command: 'npx',
						args: ['-y', 'mcp-remote', url, '--allow-http', '--header', `Authorization: Bearer ${token}`]
					}
				}
			}
		],
		['jetbrains', { mcpServers: { quorv: { url } } }]
	])('%s is JSON with the address and token', (id, expected) => {
		expect(JSON.parse(text(id)!)).toEqual(expected);
	});

	it('gives no text until both the address and the token are known', () => {
		expect(clientConfig(MCP_CLIENTS[0], null, token)).toBeNull();
		expect(clientConfig(MCP_CLIENTS[0], url, null)).toBeNull();
		expect(MCP_CLIENTS.every((c) => !clientConfig(c, url, token)!.includes('{{'))).toBe(true);
	});
});

describe('page rules', () => {
	it.each([
		['0', null],
		['abc', null],
		['', null],
		[' 8123 ', 8123],
		['-5', null],
		['70000', null],
		['1.5', null]
	])('the port field %j starts with %j', (text, port) => {
		expect(portToStart(text)).toBe(port);
	});

	const agents = [
		{ id: 'architect', name: 'Architect', description: '', readOnly: true, tools: ['list_sessions'] },
		{ id: 'linux-administrator', name: 'Linux Administrator', description: '', readOnly: false, tools: [] }
	];
	const running: McpServerSettings = {
		...DEFAULT_STATUS,
		enabled: true,
		sharedSessionIds: ['t1', 't2'],
		sessions: [
			{ sessionId: 't1', host: 'localhost', username: '', kind: 'local', agentId: null, mode: null },
			{ sessionId: 't2', host: 'h', username: 'u', kind: 'ssh', agentId: 'linux-administrator', mode: 'dangerous' }
		]
	};

	it('shows chips only for a shared session of a running server, with overrides marked', () => {
		expect(chipsOf(DEFAULT_STATUS, agents, 't1')).toBeNull();
		expect(chipsOf(running, agents, 'other')).toBeNull();
		expect(chipsOf(running, agents, undefined)).toBeNull();
		expect(chipsOf(running, agents, 't1')).toMatchObject({
			agentName: 'Architect',
			agentReadOnly: true,
			agentOverridden: false,
			mode: 'ask',
			modeOverridden: false
		});
		expect(chipsOf(running, agents, 't2')).toMatchObject({
			agentName: 'Linux Administrator',
			agentReadOnly: false,
			agentOverridden: true,
			mode: 'dangerous',
			modeOverridden: true
		});
		expect(chipsOf({ ...running, agentId: 'gone', agentName: 'Gone' }, agents, 't1')?.agentName).toBe('Gone');
		expect([modeTone('ask'), modeTone('auto_safe'), modeTone('auto'), modeTone('dangerous')]).toEqual([
			'normal',
			'warning',
			'warning',
			'danger'
		]);
	});

	it('shares an SSH tab by its connection and a local tab by its id', () => {
		expect(shareTarget({ id: 'tab1', type: 'local' })).toEqual({
			sessionId: 'tab1',
			kind: 'local',
			host: 'localhost',
			username: ''
		});
		expect(
			shareTarget({ id: 'tab2', type: 'ssh', connectionId: 'c9', sshConnectParams: { host: 'h', username: 'u' } })
		).toEqual({ sessionId: 'c9', kind: 'ssh', host: 'h', username: 'u' });
		expect(shareTarget({ id: 'tab3', type: 'ssh' })).toBeNull();
		expect(shareTarget({ id: 'tab4', type: 'rdp' })).toBeNull();
		expect(sessionLabel({ sessionId: 'c9', host: 'h', username: 'u' })).toBe('u@h');
		expect(sessionLabel({ sessionId: 'c9', host: 'h', username: '' })).toBe('h');
		expect(sessionLabel({ sessionId: 'c9', host: '', username: '' })).toBe('c9');
	});
});

/** An approval question as the back end sends it, with nothing but its id and command. */
const asked = (promptId: string, command: string): McpConfirmQuestion => ({
	promptId,
	sessionId: '',
	host: '',
	command,
	rationale: '',
	references: [],
	rollback: null,
	agentName: '',
	danger: 'Benign',
	dangerReason: null
});

describe('approval questions', () => {
	let harness: Harness;
	beforeEach(() => {
		vi.useFakeTimers();
		harness = createHarness();
		setIpcClient(harness.client);
		harness.client.start();
		harness.socket().open();
	});
	afterEach(() => {
		approvals.items = [];
		setIpcClient(null);
		vi.useRealTimers();
	});

	it('reads the payload with safe defaults', () => {
		expect(approvalQuestion({ ...asked('p', 'ls'), references: ['a'], rollback: '', danger: '' })).toEqual({
			promptId: 'p',
			sessionId: '',
			host: '',
			command: 'ls',
			rationale: '',
			references: ['a'],
			rollback: null,
			agentName: '',
			danger: 'Benign',
			dangerReason: ''
		});
	});

	it('queues in order, answers the shown one and drops a question the back end has withdrawn', () => {
		approvals.add(approvalQuestion(asked('a', 'ls')));
		approvals.add(approvalQuestion(asked('b', 'pwd')));
		approvals.add(approvalQuestion(asked('a', 'again')));
		expect(approvals.items.map((q) => q.promptId)).toEqual(['a', 'b']);
		expect(approvals.waiting).toBe(1);
		approvals.shown('a');
		vi.advanceTimersByTime(ARM_MS);
		approvals.answer('a', true);
		expect(approvals.current?.promptId).toBe('b');
		const sent = harness
			.socket()
			.sent.filter((f) => f.cmd === 'mcp_confirm_response')
			.map((f) => f.args);
		expect(sent).toEqual([{ prompt_id: 'a', approved: true }]);
		vi.advanceTimersByTime(QUESTION_LIFETIME_MS);
		expect(approvals.items).toEqual([]);
	});

	it('ignores Approve until the shown question has been on screen a moment; Reject acts at once', () => {
		const responses = () =>
			harness
				.socket()
				.sent.filter((f) => f.cmd === 'mcp_confirm_response')
				.map((f) => f.args);
		for (const id of ['a', 'b', 'c']) approvals.add(approvalQuestion(asked(id, `echo ${id}`)));
		approvals.shown('a');
		vi.advanceTimersByTime(ARM_MS - 1);
		approvals.answer('a', true);
		expect(approvals.current?.promptId).toBe('a');
		vi.advanceTimersByTime(1);
		// A double click: the first click approves "a", the second lands on "b" the moment it shows.
		approvals.answer('a', true);
		approvals.shown('b');
		approvals.answer('b', true);
		expect(approvals.current?.promptId).toBe('b');
		expect(approvals.armed).toBeNull();
		approvals.answer('b', false);
		approvals.shown('c');
		vi.advanceTimersByTime(ARM_MS);
		approvals.answer('c', true);
		expect(responses()).toEqual([
			{ prompt_id: 'a', approved: true },
			{ prompt_id: 'b', approved: false },
			{ prompt_id: 'c', approved: true }
		]);
		expect(approvals.items).toEqual([]);
	});
});
