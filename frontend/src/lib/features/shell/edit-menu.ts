// The window's Edit menu: Copy and Paste act on what has the focus in the page, as Ctrl+Shift+C
// and Ctrl+Shift+V do there. Copy takes a text field's selection, else the page's selected text,
// else the active terminal's selection; Paste writes the clipboard at a text field's caret, else
// into the active terminal (through its paste guard and bracketed paste).
import { readText, writeText } from '$lib/shell/clipboard';
import { activeTerminalEditing, type TerminalEditing } from '$lib/stores/ui.svelte';

type Field = HTMLInputElement | HTMLTextAreaElement;

// A password may be pasted into its field; it is never copied out of one.
const TEXT_INPUTS = new Set(['text', 'search', 'url', 'email', 'tel', 'number', 'password', '']);

/** A text field the user types into (not a terminal's hidden input). */
function editableField(element: Element | null, terminal: TerminalEditing | null): Field | null {
	if (terminal?.holds(element)) return null;
	if (element instanceof HTMLTextAreaElement) return element.readOnly || element.disabled ? null : element;
	if (element instanceof HTMLInputElement && TEXT_INPUTS.has(element.type)) {
		return element.readOnly || element.disabled ? null : element;
	}
	return null;
}

function fieldSelection(element: Element | null): string {
	if (!(element instanceof HTMLInputElement || element instanceof HTMLTextAreaElement)) return '';
	if (element instanceof HTMLInputElement && element.type === 'password') return '';
	const start = element.selectionStart ?? 0;
	const end = element.selectionEnd ?? start;
	return element.value.slice(start, end);
}

/** Copies what the focused control has selected; false when nothing is. */
export async function menuCopy(doc: Document = document): Promise<boolean> {
	const terminal = activeTerminalEditing();
	const focused = doc.activeElement;
	const inTerminal = !!terminal?.holds(focused);
	const text = inTerminal ? '' : fieldSelection(focused) || (doc.getSelection()?.toString() ?? '');
	if (text) {
		await writeText(text);
		return true;
	}
	return terminal?.copy() ?? false;
}

/** Writes `text` at the field's caret, replacing its selection, as typing it would. */
function insertIntoField(field: Field, text: string): void {
	field.focus();
	// insertText keeps the field's undo history and fires its input event.
	if (typeof document.execCommand === 'function' && document.execCommand('insertText', false, text)) return;
	const start = field.selectionStart ?? field.value.length;
	const end = field.selectionEnd ?? start;
	field.setRangeText(text, start, end, 'end');
	field.dispatchEvent(new Event('input', { bubbles: true }));
}

/** Pastes the clipboard into the focused field or the active terminal; false when neither takes it. */
export async function menuPaste(doc: Document = document): Promise<boolean> {
	const terminal = activeTerminalEditing();
	const field = editableField(doc.activeElement, terminal);
	if (field) {
		const text = await readText();
		if (typeof text === 'string' && text) insertIntoField(field, text);
		return true;
	}
	if (!terminal) return false;
	terminal.paste();
	return true;
}
