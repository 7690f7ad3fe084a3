// Heredocs of HCL: "<<ID" or "<<-ID" to the end of the line, then lines up to one that holds
// only ID (indented when the heredoc was opened with "<<-"). The delimiter varies, so the grammar
// hands heredocs to this tokenizer.
import { ExternalTokenizer, type InputStream } from '@lezer/lr';
import { Heredoc } from './hcl.grammar.terms';

const LT = 60;
const DASH = 45;
const NEWLINE = 10;

function isIdentChar(ch: number, first: boolean): boolean {
	const letter = (ch >= 65 && ch <= 90) || (ch >= 97 && ch <= 122) || ch === 95;
	return letter || (!first && ((ch >= 48 && ch <= 57) || ch === DASH));
}

function readLine(input: InputStream, at: number): { text: string; end: number } {
	let text = '';
	let pos = at;
	for (;;) {
		const ch = input.peek(pos);
		if (ch < 0 || ch === NEWLINE) break;
		text += String.fromCharCode(ch);
		pos++;
	}
	return { text, end: pos };
}

export const heredoc = new ExternalTokenizer((input) => {
	if (input.next !== LT || input.peek(1) !== LT) return;
	let pos = 2;
	if (input.peek(pos) === DASH) pos++;
	let id = '';
	while (isIdentChar(input.peek(pos), id === '')) id += String.fromCharCode(input.peek(pos++));
	if (!id) return;
	const rest = readLine(input, pos);
	if (rest.text.trim() !== '') return;
	pos = rest.end;
	while (input.peek(pos) === NEWLINE) {
		const line = readLine(input, pos + 1);
		pos = line.end;
		if (line.text.trim() === id) {
			input.acceptToken(Heredoc, pos);
			return;
		}
		if (input.peek(pos) < 0) break;
	}
	// An unterminated heredoc runs to the end of the text.
	input.acceptToken(Heredoc, pos);
});
