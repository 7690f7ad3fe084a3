// What typing a snippet into a terminal can run: a run ends with a line break, and any line break
// or other control character in the text acts as a key there (Enter, Ctrl-O, Tab) as it is typed.

/** Whether `text` holds a C0 control character or DEL. */
export function holdsControl(text: string): boolean {
	// eslint-disable-next-line no-control-regex
	return /[\x00-\x1f\x7f]/.test(text);
}

/** Whether typing `command` (with a line break when `run`) can run anything before the user presses
 * Enter: a run always can, a paste when the text holds a control character. */
export function needsScan(command: string, run: boolean): boolean {
	return run || holdsControl(command);
}
