// Reading a model's reply: its fenced code blocks (for the rounds and the drawn message), its
// inline code spans and line breaks. Nothing here makes markup: the panel draws the pieces as text.

export interface CodeBlock {
	/** The tag after the opening fence, as written (may be empty). */
	language: string;
	/** The block's text, trimmed. */
	code: string;
}

export type Inline = { kind: 'text'; text: string } | { kind: 'code'; text: string } | { kind: 'break' };

export type Piece = { kind: 'prose'; inline: Inline[] } | { kind: 'block'; block: CodeBlock };

/** An opening fence with its tag to the end of the line, the body, and the closing fence. */
const FENCED = /```([^\n`]*)(?:\n|$)([\s\S]*?)```/g;

/** The tags of blocks the rounds run: shell code, or no tag at all. */
export const RUNNABLE_TAGS: readonly string[] = ['', 'bash', 'sh', 'shell', 'zsh', 'console', 'terminal'];

export function codeBlocks(text: string): CodeBlock[] {
	return [...text.matchAll(FENCED)].map((m) => ({ language: m[1].trim(), code: m[2].trim() }));
}

/** The first block a round runs, or null when the reply has none (the rounds end). */
export function firstRunnable(text: string): string | null {
	const block = codeBlocks(text).find((b) => RUNNABLE_TAGS.includes(b.language.toLowerCase()) && b.code !== '');
	return block ? block.code : null;
}

function inlinePieces(text: string): Inline[] {
	const out: Inline[] = [];
	const lines = text.split('\n');
	lines.forEach((line, index) => {
		if (index > 0) out.push({ kind: 'break' });
		const parts = line.split(/(`[^`]+`)/);
		for (const part of parts) {
			if (part === '') continue;
			if (part.length > 2 && part.startsWith('`') && part.endsWith('`'))
				out.push({ kind: 'code', text: part.slice(1, -1) });
			else out.push({ kind: 'text', text: part });
		}
	});
	return out;
}

/** A message as the panel draws it: prose (with code spans and breaks) and code blocks in order. */
export function pieces(text: string): Piece[] {
	const out: Piece[] = [];
	let at = 0;
	const prose = (chunk: string) => {
		const trimmed = chunk.replace(/^\n+|\n+$/g, '');
		if (trimmed) out.push({ kind: 'prose', inline: inlinePieces(trimmed) });
	};
	for (const m of text.matchAll(FENCED)) {
		prose(text.slice(at, m.index));
		out.push({ kind: 'block', block: { language: m[1].trim(), code: m[2].trim() } });
		at = (m.index ?? 0) + m[0].length;
	}
	prose(text.slice(at));
	return out;
}

/**
 * Characters that would make a typed command other than the one shown: C0 controls but the line
 * break (TAB completes, CR ends the line early, ESC eats the next key), DEL and C1 controls.
 */
// eslint-disable-next-line no-control-regex
const CONTROL = /[\u0000-\u0009\u000b-\u001f\u007f-\u009f]/;

export function holdsControl(command: string): boolean {
	return CONTROL.test(command);
}
