// The assistant's chat: its messages, the running exchange and its rounds. Sending asks the model;
// with a terminal active, the first shell block of each reply is shown for approval, run in that
// terminal once approved, and its output goes back to the model, for a bounded number of rounds.
// "Clear chat" starts a new generation: whatever an older exchange gets back later is dropped.
import { firstRunnable, holdsControl } from './blocks';
import {
	LIVE_TERMINAL_ADDITION,
	ROUND_ADDITION,
	ROUND_REQUEST,
	RUN_ADDITION,
	RUN_REQUEST,
	ranMessage,
	roundMessage,
	runningMessage,
	systemPrompt,
	type ChatContext
} from './prompts';
import type { RunResult, TerminalTarget } from './terminal-run';

export interface ChatMessage {
	id: string;
	role: 'user' | 'assistant';
	content: string;
	timestamp: number;
}

export interface WireMessage {
	role: 'system' | 'user' | 'assistant';
	content: string;
}

export interface AssistantDeps {
	/** The switch is on and a key and a model are chosen. */
	ready(): boolean;
	chat(messages: WireMessage[]): Promise<string>;
	/** Shows the command and where it will run to the user: true runs it, false ends the rounds. */
	approve(command: string, target: TerminalTarget): Promise<boolean>;
	/** The active terminal, if any. */
	terminal(): TerminalTarget | null;
	/** Host, user and OS of the active tab and its terminal's last lines. */
	context(): ChatContext;
	run(target: TerminalTarget, command: string): Promise<RunResult>;
	errorText(error: unknown): string;
	/** The sentences the chat shows itself. */
	texts: { notConfigured: string; refusedControl: string; stillRunning: string };
	/** Withdraws an approval question still open (the chat was cleared). */
	withdraw?(): void;
	newId?(): string;
	now?(): number;
}

/** Rounds after a message, and after a run from a code block. */
export const CHAT_ROUNDS = 6;
export const RUN_ROUNDS = 5;

export class AssistantChat {
	messages = $state<ChatMessage[]>([]);
	loading = $state(false);
	error = $state<string | null>(null);
	stopped = $state(false);
	private generation = 0;

	constructor(private readonly deps: AssistantDeps) {}

	private message(role: ChatMessage['role'], content: string): ChatMessage {
		const id = this.deps.newId?.() ?? crypto.randomUUID();
		this.messages.push({ id, role, content, timestamp: this.deps.now?.() ?? Date.now() });
		return this.messages[this.messages.length - 1];
	}

	private current(generation: number): boolean {
		return generation === this.generation;
	}

	/** The system prompt, then the chat without empty assistant placeholders. */
	private wire(system: string): WireMessage[] {
		const chat = this.messages
			.filter((m) => !(m.role === 'assistant' && m.content === ''))
			.map((m) => ({ role: m.role, content: m.content }));
		return [{ role: 'system', content: system }, ...chat];
	}

	/** Asks the model and fills a new assistant message with the reply; null once cleared. */
	private async ask(system: string, generation: number): Promise<string | null> {
		const placeholder = this.message('assistant', '');
		const wire = this.wire(system);
		try {
			const reply = await this.deps.chat(wire);
			if (!this.current(generation)) return null;
			placeholder.content = reply;
			return reply;
		} catch (error) {
			if (this.current(generation)) {
				this.error = this.deps.errorText(error);
				if (placeholder.content === '') this.messages = this.messages.filter((m) => m.id !== placeholder.id);
			}
			return null;
		}
	}

	/** Approves, runs and reports back the first shell block of each reply, up to `rounds` times. */
	private async rounds(
		reply: string,
		target: TerminalTarget,
		context: ChatContext,
		rounds: number,
		request: string,
		addition: string,
		generation: number
	): Promise<void> {
		let last: string | null = reply;
		for (let round = 0; round < rounds && last !== null; round += 1) {
			const command = firstRunnable(last);
			if (command === null) return;
			if (holdsControl(command)) {
				this.error = this.deps.texts.refusedControl;
				return;
			}
			const approved = await this.deps.approve(command, target);
			if (!this.current(generation)) return;
			if (!approved) {
				this.stopped = true;
				return;
			}
			const run = await this.deps.run(target, command);
			if (!this.current(generation)) return;
			// A command still running would take the next one as its input: the rounds end here.
			if (!run.finished) {
				this.error = this.deps.texts.stillRunning;
				return;
			}
			this.message('user', roundMessage(command, run.output, request));
			last = await this.ask(systemPrompt(context, addition), generation);
		}
	}

	async send(text: string): Promise<void> {
		const content = text.trim();
		if (content === '' || this.loading) return;
		if (!this.deps.ready()) {
			this.error = this.deps.texts.notConfigured;
			return;
		}
		const generation = this.generation;
		this.error = null;
		this.stopped = false;
		this.loading = true;
		try {
			this.message('user', content);
			const target = this.deps.terminal();
			const context = this.deps.context();
			const reply = await this.ask(systemPrompt(context, target ? LIVE_TERMINAL_ADDITION : undefined), generation);
			if (reply === null || !target) return;
			await this.rounds(reply, target, context, CHAT_ROUNDS, ROUND_REQUEST, ROUND_ADDITION, generation);
		} catch (error) {
			if (this.current(generation)) this.error = this.deps.errorText(error);
		} finally {
			if (this.current(generation)) this.loading = false;
		}
	}

	/**
	 * "Run" on a model's code block: the same question as a round's (the command as it would be
	 * typed and where it runs) comes first; the text is the model's, not the user's.
	 */
	async runBlock(command: string): Promise<void> {
		const target = this.deps.terminal();
		if (!target || this.loading) return;
		if (!this.deps.ready()) {
			this.error = this.deps.texts.notConfigured;
			return;
		}
		if (holdsControl(command)) {
			this.error = this.deps.texts.refusedControl;
			return;
		}
		const generation = this.generation;
		this.error = null;
		this.stopped = false;
		this.loading = true;
		try {
			const approved = await this.deps.approve(command, target);
			if (!this.current(generation)) return;
			if (!approved) {
				this.stopped = true;
				return;
			}
			const note = this.message('user', runningMessage(command));
			const run = await this.deps.run(target, command);
			if (!this.current(generation)) return;
			note.content = ranMessage(command, run.output);
			if (!run.finished) {
				this.error = this.deps.texts.stillRunning;
				return;
			}
			const context = { ...this.deps.context(), terminalOutput: run.output };
			const reply = await this.ask(systemPrompt(context), generation);
			if (reply === null) return;
			await this.rounds(reply, target, context, RUN_ROUNDS, RUN_REQUEST, RUN_ADDITION, generation);
		} catch (error) {
			if (this.current(generation)) this.error = this.deps.errorText(error);
		} finally {
			if (this.current(generation)) this.loading = false;
		}
	}

	/** Empties the chat and stops a running exchange: its late answers are dropped. */
	clear(): void {
		this.generation += 1;
		this.deps.withdraw?.();
		this.messages = [];
		this.loading = false;
		this.error = null;
		this.stopped = false;
	}
}
