import { describe, expect, it } from 'vitest';
import { AssistantChat, CHAT_ROUNDS, RUN_ROUNDS, type AssistantDeps, type WireMessage } from './assistant.svelte';
import { LIVE_TERMINAL_ADDITION, ROUND_ADDITION, ROUND_REQUEST, RUN_ADDITION, SYSTEM_PROMPT } from './prompts';
import type { TerminalTarget } from './terminal-run';

const fence = '```';
const bash = (command: string) => `Try this:\n${fence}bash\n${command}\n${fence}`;
const TERMINAL: TerminalTarget = { kind: 'local', id: 'tab-1' };

interface Fake {
	chat: AssistantDeps;
	asked: WireMessage[][];
	approvals: string[];
	runs: string[];
}

/** A chat whose model answers `replies` in turn, whose user answers `answers`, whose terminal echoes. */
function fake(
	replies: (string | Error)[],
	options: { answers?: boolean[]; terminal?: boolean; ready?: boolean; stillRunning?: string[] } = {}
): Fake {
	const asked: WireMessage[][] = [];
	const approvals: string[] = [];
	const runs: string[] = [];
	let id = 0;
	const deps: AssistantDeps = {
		ready: () => options.ready ?? true,
		chat: async (messages) => {
			asked.push(structuredClone(messages));
			const next = replies.shift() ?? 'done';
			if (next instanceof Error) throw next;
			return next;
		},
		approve: async (command, target) => {
			approvals.push(command);
			expect(target).toEqual(TERMINAL);
			return options.answers ? (options.answers.shift() ?? false) : true;
		},
		terminal: () => (options.terminal === false ? null : TERMINAL),
		context: () => ({ host: 'db1', username: 'ops', terminalOutput: 'ops@db1:~$' }),
		run: async (_target, command) => {
			runs.push(command);
			return { output: `out of ${command}`, finished: !options.stillRunning?.includes(command) };
		},
		errorText: (error) => (error instanceof Error ? error.message : String(error)),
		texts: { notConfigured: 'not configured', refusedControl: 'refused', stillRunning: 'still running' },
		newId: () => `m${(id += 1)}`,
		now: () => 0
	};
	return { chat: deps, asked, approvals, runs };
}

describe('a message with a live terminal', () => {
	it('asks with the context, runs the approved first block and follows up until a reply has none', async () => {
		const first = bash('uptime') + `\n${fence}bash\nreboot\n${fence}`;
		const f = fake([first, bash('df -h'), 'All fine.']);
		const chat = new AssistantChat(f.chat);
		await chat.send('  how is the host?  ');
		expect(f.approvals).toEqual(['uptime', 'df -h']);
		expect(f.runs).toEqual(['uptime', 'df -h']);
		const context = `${SYSTEM_PROMPT}\n\nCurrent session context:\n- Host: db1\n- User: ops\n\nRecent terminal output:\n${fence}\nops@db1:~$\n${fence}`;
		expect(f.asked[0]).toEqual([
			{ role: 'system', content: `${context}\n\n${LIVE_TERMINAL_ADDITION}` },
			{ role: 'user', content: 'how is the host?' }
		]);
		expect(f.asked[1][0]).toEqual({ role: 'system', content: `${context}\n\n${ROUND_ADDITION}` });
		const followUp = `[Auto-executed] \`uptime\`\n\nOutput:\n${fence}\nout of uptime\n${fence}\n\n${ROUND_REQUEST}`;
		expect(f.asked[1].slice(1).map((m) => m.content)).toEqual(['how is the host?', first, followUp]);
		expect(chat.messages.map((m) => m.role)).toEqual(['user', 'assistant', 'user', 'assistant', 'user', 'assistant']);
		expect(chat.messages[5].content).toBe('All fine.');
		expect(chat.loading).toBe(false);
		expect(chat.error).toBeNull();
	});

	it('stops the rounds when the user stops, and runs nothing', async () => {
		const f = fake([bash('rm -rf /srv/data'), 'never asked'], { answers: [false] });
		const chat = new AssistantChat(f.chat);
		await chat.send('clean up');
		expect(f.approvals).toEqual(['rm -rf /srv/data']);
		expect(f.runs).toEqual([]);
		expect(f.asked).toHaveLength(1);
		expect(chat.stopped).toBe(true);
	});

	it('ends after the last round even when the model keeps proposing', async () => {
		const f = fake(Array.from({ length: 20 }, (_, n) => bash(`echo ${n}`)));
		await new AssistantChat(f.chat).send('loop');
		expect(f.runs).toHaveLength(CHAT_ROUNDS);
		expect(f.asked).toHaveLength(CHAT_ROUNDS + 1);
	});

	it('ends the rounds, asking the model nothing more, while a command is still running', async () => {
		const f = fake([bash('sleep 300; echo x'), bash('uptime')], { stillRunning: ['sleep 300; echo x'] });
		const chat = new AssistantChat(f.chat);
		await chat.send('wait a bit');
		expect(f.runs).toEqual(['sleep 300; echo x']);
		expect(f.asked).toHaveLength(1);
		expect(chat.error).toBe('still running');
		expect(chat.loading).toBe(false);
	});

	it('refuses a command with control characters without asking', async () => {
		const f = fake([bash('ls\tx')]);
		const chat = new AssistantChat(f.chat);
		await chat.send('list');
		expect(f.approvals).toEqual([]);
		expect(f.runs).toEqual([]);
		expect(chat.error).toBe('refused');
	});
});

describe('a message without a terminal', () => {
	it('asks without the live-terminal addition and runs nothing', async () => {
		const f = fake([bash('uptime')], { terminal: false });
		const chat = new AssistantChat(f.chat);
		await chat.send('hi');
		expect(f.asked).toHaveLength(1);
		expect(f.asked[0][0].content.endsWith(LIVE_TERMINAL_ADDITION)).toBe(false);
		expect(f.approvals).toEqual([]);
	});
});

describe('failures and clearing', () => {
	it('shows the error and drops the empty reply', async () => {
		const f = fake([new Error('API error 401: no key')]);
		const chat = new AssistantChat(f.chat);
		await chat.send('hi');
		expect(chat.error).toBe('API error 401: no key');
		expect(chat.messages.map((m) => m.content)).toEqual(['hi']);
		expect(chat.loading).toBe(false);
	});

	it('says so when not configured and sends nothing', async () => {
		const f = fake(['x'], { ready: false });
		const chat = new AssistantChat(f.chat);
		await chat.send('hi');
		expect(chat.error).toBe('not configured');
		expect(f.asked).toEqual([]);
		expect(chat.messages).toEqual([]);
	});

	it('drops a reply that comes after "Clear chat"', async () => {
		let release: (reply: string) => void = () => {};
		const f = fake([]);
		f.chat.chat = () => new Promise((resolve) => (release = resolve));
		const chat = new AssistantChat(f.chat);
		const sent = chat.send('slow');
		await Promise.resolve();
		chat.clear();
		release(bash('uptime'));
		await sent;
		expect(chat.messages).toEqual([]);
		expect(chat.loading).toBe(false);
		expect(f.approvals).toEqual([]);
	});

	it('runs nothing when the chat is cleared while the approval is open', async () => {
		const f = fake([bash('uptime')]);
		let answer: (yes: boolean) => void = () => {};
		f.chat.approve = () => new Promise((resolve) => (answer = resolve));
		const chat = new AssistantChat(f.chat);
		const sent = chat.send('check');
		await new Promise((resolve) => setTimeout(resolve, 0));
		chat.clear();
		answer(true);
		await sent;
		expect(f.runs).toEqual([]);
	});
});

describe('"Run" on a code block', () => {
	it('asks as a round does, runs once approved, reports the output and asks before each later round', async () => {
		const f = fake([bash('free -m'), 'Memory is fine.']);
		const chat = new AssistantChat(f.chat);
		await chat.runBlock('uptime');
		expect(f.runs).toEqual(['uptime', 'free -m']);
		expect(f.approvals).toEqual(['uptime', 'free -m']);
		expect(chat.messages[0].content).toBe(`Ran command: \`uptime\`\n\nOutput:\n${fence}\nout of uptime\n${fence}`);
		expect(f.asked[0][0].content).toContain(`Recent terminal output:\n${fence}\nout of uptime\n${fence}`);
		expect(f.asked[1][0].content.endsWith(RUN_ADDITION)).toBe(true);
		expect(f.asked[1].at(-1)?.content.endsWith('Analyze this output.')).toBe(true);
	});

	it('shows what came so far and asks nothing while the command is still running', async () => {
		const f = fake([bash('uptime')], { stillRunning: ['top'] });
		const chat = new AssistantChat(f.chat);
		await chat.runBlock('top');
		expect(f.runs).toEqual(['top']);
		expect(f.asked).toEqual([]);
		expect(chat.messages[0].content).toBe(`Ran command: \`top\`\n\nOutput:\n${fence}\nout of top\n${fence}`);
		expect(chat.error).toBe('still running');
	});

	it('runs nothing when the question is answered "Stop"', async () => {
		const f = fake([bash('free -m')], { answers: [false] });
		const chat = new AssistantChat(f.chat);
		await chat.runBlock('rm -rf ~/x');
		expect(f.approvals).toEqual(['rm -rf ~/x']);
		expect(f.runs).toEqual([]);
		expect(f.asked).toEqual([]);
		expect(chat.messages).toEqual([]);
		expect(chat.stopped).toBe(true);
	});

	it('stops after its rounds', async () => {
		const f = fake(Array.from({ length: 20 }, (_, n) => bash(`echo ${n}`)));
		await new AssistantChat(f.chat).runBlock('start');
		expect(f.runs).toHaveLength(RUN_ROUNDS + 1);
	});
});
