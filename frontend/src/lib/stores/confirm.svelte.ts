// One pending confirmation question at a time; a new question answers the old one as dismissed.

export interface ConfirmOptions {
	title?: string;
	confirmLabel?: string;
	cancelLabel?: string;
	danger?: boolean;
}

/** How a question was left: its confirm button, its cancel button, or closed without either
 * (Escape, the close button, a newer question). */
export type Choice = 'confirm' | 'cancel' | 'dismiss';

export interface PendingQuestion {
	message: string;
	options: ConfirmOptions;
	answer: (value: Choice) => void;
}

class ConfirmationStore {
	current = $state.raw<PendingQuestion | null>(null);
}

export const confirmation = new ConfirmationStore();

/** Asks the user; resolves with how the question was left. For questions whose cancel button
 * does something of its own, so that closing the question can do nothing. */
export function choose(message: string, options: ConfirmOptions = {}): Promise<Choice> {
	confirmation.current?.answer('dismiss');
	return new Promise<Choice>((resolve) => {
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

/** Asks the user; resolves with true for confirm and false for cancel, closing or a replaced question. */
export async function ask(message: string, options: ConfirmOptions = {}): Promise<boolean> {
	return (await choose(message, options)) === 'confirm';
}

/** Answers the pending question, if any, with its confirm (true) or cancel (false) button. */
export function answer(value: boolean): void {
	confirmation.current?.answer(value ? 'confirm' : 'cancel');
}

/** Closes the pending question, if any, without an answer. */
export function dismiss(): void {
	confirmation.current?.answer('dismiss');
}
