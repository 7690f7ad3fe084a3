// What a run hands back to the model: the terminal's output chunks joined, without terminal
// control sequences, carriage returns, the echoed command and the closing prompt.

/**
 * Control sequences: CSI (parameters, an optional private marker such as "?" of bracketed paste,
 * intermediates, a final byte), OSC up to BEL or ST, and the two-character escapes.
 */
// eslint-disable-next-line no-control-regex
const SEQUENCES = /\x1b\[[0-?]*[ -/]*[@-~]|\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)|\x1b[()][0-9A-Za-z]|\x1b[=>78DEHMc]/g;

/** A prompt line: it ends in "$" or "#" and spaces. */
const PROMPT = /[$#] *$/;

export function cleanText(text: string): string {
	return text.replace(SEQUENCES, '').replace(/\r/g, '');
}

export function commandOutput(chunks: readonly string[], command: string): string {
	const cleaned = cleanText(chunks.join(''));
	let lines = cleaned.split('\n');
	const wanted = command.trim();
	// The shell echoes the command (its first line, for a command of several lines).
	const echoed = wanted.split('\n')[0];
	const at = lines.slice(0, 5).findIndex((line) => line.includes(wanted) || (echoed !== '' && line.includes(echoed)));
	if (at >= 0) lines = lines.slice(at + 1);
	while (lines.length && (lines[lines.length - 1].trim() === '' || PROMPT.test(lines[lines.length - 1]))) lines.pop();
	const rest = lines.join('\n').trim();
	if (rest) return rest;
	return cleaned.trim() || '(no output)';
}
