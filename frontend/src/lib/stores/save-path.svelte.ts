// The page's own path field for saving a file, used where the window has no native save dialog
// (a browser on the headless server): one question at a time, a newer one answering the older
// with nothing.

export interface SavePathQuestion {
	value: string;
	answer: (path: string | null) => void;
}

class SavePathPrompt {
	current = $state.raw<SavePathQuestion | null>(null);
}

export const savePathPrompt = new SavePathPrompt();

/** Asks for the path to save to, starting with `value`; null when cancelled. */
export function askSavePath(value: string): Promise<string | null> {
	savePathPrompt.current?.answer(null);
	return new Promise((resolve) => {
		const question: SavePathQuestion = {
			value,
			answer: (path) => {
				if (savePathPrompt.current === question) savePathPrompt.current = null;
				resolve(path);
			}
		};
		savePathPrompt.current = question;
	});
}
