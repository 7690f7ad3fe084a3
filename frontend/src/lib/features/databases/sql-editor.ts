// The SQL editor's set-up: the engine's dialect with upper-case keyword completion, the editor
// features of the query tab, its look, and the run keys.
import { autocompletion, closeBrackets, closeBracketsKeymap, completionKeymap } from '@codemirror/autocomplete';
import { defaultKeymap, history, historyKeymap, indentWithTab } from '@codemirror/commands';
import {
	MSSQL,
	MariaSQL,
	MySQL,
	PostgreSQL,
	SQLite,
	StandardSQL,
	sql,
	type SQLDialect,
	type SQLNamespace
} from '@codemirror/lang-sql';
import { bracketMatching, defaultHighlightStyle, indentOnInput, syntaxHighlighting } from '@codemirror/language';
import { highlightSelectionMatches, searchKeymap } from '@codemirror/search';
import { Compartment, EditorState, Prec, type Extension } from '@codemirror/state';
import { oneDarkHighlightStyle } from '@codemirror/theme-one-dark';
import {
	EditorView,
	drawSelection,
	highlightActiveLine,
	highlightActiveLineGutter,
	keymap,
	lineNumbers,
	placeholder
} from '@codemirror/view';
import type { CompletionMap, DbEngine } from '$lib/api/db';

const DIALECTS: Partial<Record<DbEngine, SQLDialect>> = {
	postgres: PostgreSQL,
	mysql: MySQL,
	mariadb: MariaSQL,
	sqlite: SQLite,
	mssql: MSSQL
};

/**
 * The names the editor completes besides keywords: the tables of the schema `name` with their
 * columns, reachable as `table`, `table.column` and `name.table.column`. Nothing without a map.
 */
export function completionNamespace(name: string, tables: CompletionMap | undefined): SQLNamespace | undefined {
	if (!tables) return undefined;
	return { [name]: tables };
}

/** The language of an engine: its dialect (standard SQL otherwise), keywords completed in upper case,
 * and the tables and columns of the default schema when they are known. */
export function sqlLanguage(engine: DbEngine, defaultSchema: string | null, schema?: SQLNamespace): Extension {
	return sql({
		dialect: DIALECTS[engine] ?? StandardSQL,
		upperCaseKeywords: true,
		schema,
		defaultSchema: defaultSchema ?? undefined
	});
}

function look(fontSize: number, light: boolean): Extension {
	return EditorView.theme(
		{
			'&': { backgroundColor: 'var(--color-surface-sunken, #1c1c1e)', height: '100%' },
			'&.cm-focused': { outline: 'none' },
			'.cm-scroller': { fontFamily: 'var(--font-mono)', fontSize: `${fontSize}px`, lineHeight: '1.55' },
			'.cm-gutters': { backgroundColor: 'transparent', border: 'none', color: 'var(--color-text-tertiary)' },
			'.cm-activeLine, .cm-activeLineGutter': {
				backgroundColor: 'color-mix(in srgb, var(--color-accent) 6%, transparent)'
			}
		},
		{ dark: !light }
	);
}

export interface RunKeys {
	runCurrent: () => void;
	runAll: () => void;
}

export function sqlExtensions(
	language: Compartment,
	options: { engine: DbEngine; schema: string | null; fontSize: number; light: boolean; placeholderText: string },
	keys: RunKeys,
	onChange: (text: string) => void
): Extension[] {
	const run = (fn: () => void) => () => {
		fn();
		return true;
	};
	return [
		Prec.highest(
			keymap.of([
				{ key: 'Mod-Enter', run: run(keys.runCurrent) },
				{ key: 'Mod-Shift-Enter', run: run(keys.runAll) },
				{ key: 'F5', run: run(keys.runAll) }
			])
		),
		lineNumbers(),
		highlightActiveLineGutter(),
		history(),
		drawSelection(),
		indentOnInput(),
		bracketMatching(),
		closeBrackets(),
		autocompletion({ activateOnTyping: true }),
		highlightActiveLine(),
		highlightSelectionMatches(),
		syntaxHighlighting(options.light ? defaultHighlightStyle : oneDarkHighlightStyle),
		look(options.fontSize, options.light),
		placeholder(options.placeholderText),
		keymap.of([
			...closeBracketsKeymap,
			...defaultKeymap,
			...searchKeymap,
			...historyKeymap,
			...completionKeymap,
			indentWithTab
		]),
		language.of(sqlLanguage(options.engine, options.schema)),
		EditorState.tabSize.of(4),
		EditorView.updateListener.of((update) => {
			if (update.docChanged) onChange(update.state.doc.toString());
		})
	];
}
