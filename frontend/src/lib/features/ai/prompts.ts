// What the assistant sends the model besides the chat: the system prompt with the session's
// context, the additions for a live terminal and for the rounds that follow a run, and the
// follow-up message that carries a command's output back.

/** A fence: three backticks. */
const FENCE = '```';

export const SYSTEM_PROMPT =
	'You are a helpful assistant embedded in Quorv, an SSH & remote server management tool. Provide concise, technical answers about Linux/Unix administration, SSH, networking, and shell scripting. When suggesting commands, use fenced code blocks so the user can run them directly.';

/** Added when a terminal is active: the model's commands are run there (after approval). */
export const LIVE_TERMINAL_ADDITION = `IMPORTANT: You have access to a live terminal. When you suggest commands, wrap them in ${FENCE}bash code blocks and they will be automatically executed. After execution, you will receive the output and can analyze it. Suggest ONE command at a time for clarity.`;

/** Ends the follow-up message of a round of a chat. */
export const ROUND_REQUEST = `Analyze this output. If more investigation is needed, suggest the next command in a ${FENCE}bash block. If the task is complete, summarize your findings without code blocks.`;

/** Added to the system prompt of the rounds of a chat. */
export const ROUND_ADDITION = `You are running commands on a live terminal and receiving their output. Analyze the output. If more commands are needed, suggest them in ${FENCE}bash blocks (ONE at a time). If the task is complete, summarize your findings without any code blocks.`;

/** Ends the follow-up message of a round after a run from a code block. */
export const RUN_REQUEST = 'Analyze this output.';

/** Added to the system prompt of the rounds after a run from a code block. */
export const RUN_ADDITION = `Analyze the command output. If more commands are needed, suggest them in ${FENCE}bash blocks. If done, summarize without code blocks.`;

/** What the model is told about the active session; each member only when known. */
export interface ChatContext {
	host?: string;
	username?: string;
	os?: string;
	terminalOutput?: string;
}

export function fenced(text: string, language = ''): string {
	return `${FENCE}${language}\n${text}\n${FENCE}`;
}

/** The system prompt, with the known context, and `addition` after a blank line. */
export function systemPrompt(context: ChatContext, addition?: string): string {
	let prompt = SYSTEM_PROMPT;
	const facts: string[] = [];
	if (context.host) facts.push(`- Host: ${context.host}`);
	if (context.username) facts.push(`- User: ${context.username}`);
	if (context.os) facts.push(`- OS: ${context.os}`);
	if (facts.length) prompt += `\n\nCurrent session context:\n${facts.join('\n')}`;
	if (context.terminalOutput) prompt += `\n\nRecent terminal output:\n${fenced(context.terminalOutput)}`;
	if (addition) prompt += `\n\n${addition}`;
	return prompt;
}

/** The user message that hands a round's output to the model. */
export function roundMessage(command: string, output: string, request: string): string {
	return `[Auto-executed] \`${command}\`\n\nOutput:\n${fenced(output)}\n\n${request}`;
}

/** The user message of a run from a code block while it waits, and once it has the output. */
export function runningMessage(command: string): string {
	return `Running command: \`${command}\`\n\nWaiting for output...`;
}

export function ranMessage(command: string, output: string): string {
	return `Ran command: \`${command}\`\n\nOutput:\n${fenced(output)}`;
}
