// The terminal widget's font list, apart from the widget itself: screens that only need the
// font (the shared pane) do not load the terminal library with it.

/** The font list of the widget: "monospace" on touch devices becomes the bundled monospace face first. */
export function terminalFont(family: string, touch: boolean): string {
	const value = family.trim() || 'monospace';
	return touch && value === 'monospace' ? '"JetBrains Mono", monospace' : value;
}
