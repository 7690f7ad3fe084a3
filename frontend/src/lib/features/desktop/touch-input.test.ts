import { describe, expect, it } from 'vitest';
import { barStrokes, compositionChange, strokesOfChar, strokesOfInput } from './touch-input';

const none = { ctrl: false, alt: false, win: false };

describe('the soft keyboard', () => {
	it.each([
		[
			'insertText',
			'hi',
			none,
			[
				{ kind: 'char', ch: 'h' },
				{ kind: 'char', ch: 'i' }
			]
		],
		['insertText', 'c', { ...none, ctrl: true }, [{ kind: 'key', code: 'KeyC', ch: 'c', modifiers: ['ControlLeft'] }]],
		[
			'insertText',
			'4',
			{ ctrl: true, alt: true, win: true },
			[{ kind: 'key', code: 'Digit4', ch: '4', modifiers: ['ControlLeft', 'AltLeft', 'MetaLeft'] }]
		],
		['insertText', '-', { ...none, alt: true }, [{ kind: 'char', ch: '-' }]],
		['insertText', 'x', { ...none, win: true }, [{ kind: 'char', ch: 'x' }]],
		['insertText', '\n', none, [{ kind: 'key', code: 'Enter', modifiers: [] }]],
		['insertText', '😀', none, [{ kind: 'char', ch: '😀' }]],
		['deleteContentBackward', null, none, [{ kind: 'key', code: 'Backspace', modifiers: [] }]],
		['insertLineBreak', null, none, [{ kind: 'key', code: 'Enter', modifiers: [] }]],
		['insertParagraph', null, none, [{ kind: 'key', code: 'Enter', modifiers: [] }]],
		['insertFromPaste', 'abc', none, []]
	])('%s %j with %j', (inputType, data, sticky, strokes) => {
		expect(strokesOfInput(inputType, data, sticky)).toEqual(strokes);
	});

	it.each([
		['', 'ka', 0, 'ka'],
		['ka', 'か', 2, 'か'],
		['かん', 'かんじ', 0, 'じ'],
		['漢字', '漢', 1, ''],
		['abc', 'abc', 0, ''],
		['😀a', '😀b', 1, 'b']
	])('a composition from "%s" to "%s" sends %i backspaces and "%s"', (before, after, backspaces, text) => {
		expect(compositionChange(before, after)).toEqual({ backspaces, text });
	});

	it('maps bar keys, Win and Ctrl+Alt+Del', () => {
		expect(barStrokes('pgdn', none)).toEqual({ kind: 'key', code: 'PageDown', modifiers: [] });
		expect(barStrokes('left', { ...none, ctrl: true })).toEqual({
			kind: 'key',
			code: 'ArrowLeft',
			modifiers: ['ControlLeft']
		});
		expect(barStrokes('ctrl-alt-del', none)).toEqual({
			kind: 'key',
			code: 'Delete',
			modifiers: ['ControlLeft', 'AltLeft']
		});
		expect(barStrokes('win', none)).toEqual({ kind: 'key', code: 'MetaLeft', modifiers: [] });
		expect(strokesOfChar('\r', none)).toEqual({ kind: 'key', code: 'Enter', modifiers: [] });
	});
});
