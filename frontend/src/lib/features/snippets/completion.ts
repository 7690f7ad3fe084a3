// Inline completion from snippets: a character tree of the lower-cased commands, and the line
// the user has typed so far as the terminal's input shows it.
import type { Snippet } from '$lib/api/snippet';
import { holdsControl } from './typing';

interface Node {
	children: Map<string, Node>;
	/** The first snippet whose whole command ends here. */
	snippet: Snippet | null;
}

function node(): Node {
	return { children: new Map(), snippet: null };
}

/** What a lookup offers: the rest of the command after what was typed. */
export interface Suggestion {
	command: string;
	name: string;
	ghost: string;
}

/** The snippets indexed by their lower-cased command, in the order they were given. A command holding
 * a line break or another control character is left out: Tab would type it, and the terminal would
 * run its lines (or act on its keys) before the user has seen the whole line. */
export class SnippetIndex {
	private readonly root = node();

	constructor(snippets: readonly Snippet[] = []) {
		for (const snippet of snippets) this.add(snippet);
	}

	private add(snippet: Snippet): void {
		if (holdsControl(snippet.command)) return;
		let at = this.root;
		for (const ch of snippet.command.toLowerCase()) {
			let next = at.children.get(ch);
			if (!next) {
				next = node();
				at.children.set(ch, next);
			}
			at = next;
		}
		at.snippet ??= snippet;
	}

	/** The snippet for `typed` (two characters at least): the one ending there, else the first below. */
	lookup(typed: string): Suggestion | null {
		const chars = [...typed];
		if (chars.length < 2) return null;
		let at: Node | undefined = this.root;
		for (const ch of typed.toLowerCase()) {
			at = at.children.get(ch);
			if (!at) return null;
		}
		const found = at.snippet ?? firstBelow(at);
		if (!found) return null;
		const ghost = [...found.command].slice(chars.length).join('');
		if (!ghost) return null;
		return { command: found.command, name: found.name, ghost };
	}
}

function firstBelow(start: Node): Snippet | null {
	for (const child of start.children.values()) {
		if (child.snippet) return child.snippet;
		const deeper = firstBelow(child);
		if (deeper) return deeper;
	}
	return null;
}

/**
 * The typed line after the terminal's input `data`: Enter and Ctrl+C clear it, Backspace (DEL or
 * BS) removes its last character, one printable character is appended, anything else (escape
 * sequences, pastes) clears it. `changed` tells whether a lookup is due (false: drop the suggestion).
 */
export function nextTypedLine(line: string, data: string): { line: string; changed: boolean } {
	if (data === '\x7f' || data === '\b') return { line: [...line].slice(0, -1).join(''), changed: true };
	const chars = [...data];
	if (chars.length === 1 && chars[0].codePointAt(0)! >= 32) return { line: line + data, changed: true };
	return { line: '', changed: false };
}
