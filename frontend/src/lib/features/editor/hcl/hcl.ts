// The built-in HCL language support of the code editor: the grammar, its highlighting, folding
// and indentation, and the comment tokens.
import {
	LRLanguage,
	LanguageSupport,
	continuedIndent,
	delimitedIndent,
	foldInside,
	foldNodeProp,
	indentNodeProp
} from '@codemirror/language';
import { styleTags, tags as t } from '@lezer/highlight';
import type { SyntaxNode } from '@lezer/common';
import type { EditorState } from '@codemirror/state';
import { parser } from './hcl.grammar';

/** Folds between the node's first and last line (after the opening line, up to the closing one). */
function foldLines(node: SyntaxNode, state: EditorState): { from: number; to: number } | null {
	const first = state.doc.lineAt(node.from);
	const last = state.doc.lineAt(node.to);
	if (first.number === last.number) return null;
	return { from: first.to, to: last.from - 1 < first.to ? first.to : last.from - 1 };
}

/** Folds a block comment inside its delimiters. */
function foldComment(node: SyntaxNode): { from: number; to: number } | null {
	return node.to - node.from > 4 ? { from: node.from + 2, to: node.to - 2 } : null;
}

/** Folds a template section after its opening directive, up to its closing directive. */
function foldSection(node: SyntaxNode): { from: number; to: number } | null {
	const open = node.firstChild;
	const close = node.lastChild;
	if (!open || !close || open === close) return null;
	return { from: open.to, to: close.from };
}

export const hclLanguage = LRLanguage.define({
	name: 'hcl',
	parser: parser.configure({
		props: [
			styleTags({
				LineComment: t.lineComment,
				BlockComment: t.blockComment,
				'BlockType/Identifier': t.keyword,
				'BlockLabel/Identifier': t.labelName,
				'AttributeName/Identifier': t.propertyName,
				'PropertyName/Identifier': t.propertyName,
				'VariableName/Identifier': t.variableName,
				'VariableDefinition/Identifier': t.definition(t.variableName),
				'FunctionName/Identifier': t.function(t.variableName),
				Namespace: t.punctuation,
				NumberLiteral: t.number,
				BooleanLiteral: t.bool,
				NullLiteral: t.null,
				TemplateString: t.string,
				Heredoc: t.special(t.string),
				Escape: t.escape,
				'for in if': t.controlKeyword,
				'ifDirectiveStart elseDirective endifDirective forDirectiveStart endforDirective': t.controlKeyword,
				interpolationStart: t.special(t.brace),
				ArithOp: t.arithmeticOperator,
				LogicOp: t.logicOperator,
				CompareOp: t.compareOperator,
				'= =>': t.definitionOperator,
				'? :': t.operator,
				'Splat Ellipsis': t.operator,
				'( )': t.paren,
				'[ ]': t.squareBracket,
				'{ }': t.brace,
				'. ,': t.separator
			}),
			indentNodeProp.add({
				BlockBody: delimitedIndent({ closing: '}' }),
				Object: delimitedIndent({ closing: '}' }),
				ForObjectExpression: delimitedIndent({ closing: '}' }),
				Tuple: delimitedIndent({ closing: ']' }),
				ForTupleExpression: delimitedIndent({ closing: ']' }),
				ArgList: delimitedIndent({ closing: ')' }),
				Attribute: continuedIndent()
			}),
			foldNodeProp.add({
				'BlockBody Object Tuple ArgList ForObjectExpression ForTupleExpression': foldInside,
				BlockComment: foldComment,
				Heredoc: foldLines,
				'TemplateIf TemplateFor': foldSection
			})
		]
	}),
	languageData: {
		commentTokens: { line: '#', block: { open: '/*', close: '*/' } },
		closeBrackets: { brackets: ['(', '[', '{', '"'] },
		indentOnInput: /^\s*[}\]]$/
	}
});

/** HCL with everything the editor needs for it. */
export function hcl(): LanguageSupport {
	return new LanguageSupport(hclLanguage);
}
