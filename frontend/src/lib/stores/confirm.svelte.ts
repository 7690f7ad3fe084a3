// One pending confirmation question at a time; a new question answers the old one with false.

export interface ConfirmOptions {
	title?: string;
	confirmLabel?: string;
	cancelLabel?: string;
	danger?: boolean;
}

export interface PendingQuestion {
	message: string;
	options: ConfirmOptions;
	answer: (value: boolean) => void;
}

class ConfirmationStore {
	current = $state.raw<PendingQuestion | null>(null);
}

export const confirmation = new ConfirmationStore();

/** Asks the user; resolves with true for confirm and false for cancel or a replaced question. */
export function ask(message: string, options: ConfirmOptions = {}): Promise<boolean> {
	confirmation.current?.answer(false);
	return new Promise<boolean>((resolve) => {
		const question: PendingQuestion = {
			message,
			options,
			answer: (value) => {
				if (confirmation.current === question) confirmation.current = null;
				resolve(value);
			}
		};
		confirmation.current = question;
	});
}

/** Answers the pending question, if any. */
export function answer(value: boolean): void {
	confirmation.current?.answer(value);
}
