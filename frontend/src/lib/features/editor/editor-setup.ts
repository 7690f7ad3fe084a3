// The code editor's set-up: features, look, keys, and the language slot that a language name
// fills (HCL built in, the rest loaded on demand from the editor library's language list).
import { autocompletion, closeBrackets, closeBracketsKeymap, completionKeymap } from '@codemirror/autocomplete';
import { defaultKeymap, history, historyKeymap, indentWithTab, redo } from '@codemirror/commands';
import {
	LanguageDescription,
	bracketMatching,
	defaultHighlightStyle,
	foldGutter,
	foldKeymap,
	indentOnInput,
	syntaxHighlighting,
	type LanguageSupport
} from '@codemirror/language';
import { languages } from '@codemirror/language-data';
import { lintKeymap } from '@codemirror/lint';
import { highlightSelectionMatches, searchKeymap } from '@codemirror/search';
import { Compartment, EditorState, type Extension } from '@codemirror/state';
import { oneDarkHighlightStyle, oneDarkTheme } from '@codemirror/theme-one-dark';
import {
	EditorView,
	crosshairCursor,
	drawSelection,
	dropCursor,
	highlightActiveLine,
	highlightActiveLineGutter,
	highlightSpecialChars,
	keymap,
	lineNumbers,
	rectangularSelection
} from '@codemirror/view';
import { hcl } from './hcl/hcl';
import { languageChoice } from './languages';

export const FONT_LIST = "'JetBrains Mono', 'SF Mono', 'Cascadia Code', monospace";

/** The application's look over the editor (it wins over the One Dark theme where both set a property). */
function look(fontSize: number): Extension {
	return EditorView.theme(
		{
			'&': { backgroundColor: '#1c1c1e', height: '100%' },
			'.cm-scroller': { overflow: 'auto', fontFamily: FONT_LIST, fontSize: `${fontSize}px`, lineHeight: '1.6' },
			'.cm-gutters': { backgroundColor: '#0a0a0a', color: 'var(--color-text-secondary)', border: 'none' },
			'.cm-activeLine, .cm-activeLineGutter': { backgroundColor: 'var(--color-border)' },
			'.cm-selectionBackground, &.cm-focused .cm-selectionBackground, ::selection': {
				backgroundColor: 'rgba(10, 132, 255, 0.25) !important'
			},
			'.cm-cursor, .cm-dropCursor': { borderLeftColor: '#0a84ff' }
		},
		{ dark: true }
	);
}

export interface EditorHooks {
	onChange?: (text: string) => void;
	onSave?: () => void;
}

/** The editor state's extensions; `slot` is the reconfigurable language slot. */
export function editorExtensions(slot: Compartment, fontSize: number, hooks: EditorHooks, mac: boolean): Extension[] {
	const saveKey = mac ? 'Cmd-s' : 'Ctrl-s';
	return [
		lineNumbers(),
		highlightActiveLineGutter(),
		highlightSpecialChars(),
		history(),
		foldGutter(),
		drawSelection(),
		dropCursor(),
		indentOnInput(),
		syntaxHighlighting(defaultHighlightStyle, { fallback: true }),
		bracketMatching(),
		closeBrackets(),
		autocompletion(),
		EditorState.allowMultipleSelections.of(true),
		rectangularSelection(),
		crosshairCursor(),
		highlightActiveLine(),
		highlightSelectionMatches(),
		look(fontSize),
		oneDarkTheme,
		syntaxHighlighting(oneDarkHighlightStyle),
		slot.of([]),
		keymap.of([
			...closeBracketsKeymap,
			...defaultKeymap,
			...searchKeymap,
			...historyKeymap,
			...(mac ? [] : [{ key: 'Ctrl-Shift-z', run: redo, preventDefault: true }]),
			...foldKeymap,
			...completionKeymap,
			...lintKeymap,
			indentWithTab,
			{
				key: saveKey,
				run: () => {
					hooks.onSave?.();
					return true;
				},
				preventDefault: true
			}
		]),
		EditorView.updateListener.of((update) => {
			if (update.docChanged) hooks.onChange?.(update.state.doc.toString());
		})
	];
}

/** The language support for a name or extension: HCL, none (plain text), or one loaded on demand. */
export async function loadLanguage(language: string): Promise<LanguageSupport | null> {
	const choice = languageChoice(language);
	if (choice.kind === 'hcl') return hcl();
	if (choice.kind === 'plain') return null;
	const found =
		LanguageDescription.matchFilename(languages, choice.filename) ??
		LanguageDescription.matchLanguageName(languages, choice.name, false);
	return found ? found.load() : null;
}
