// What a DevOps page asks before a change (remove, delete, scale, compose down, a Helm rollback):
// the confirmation's texts, and the one question a page keeps open at a time.

export interface Question {
	title: string;
	message: string;
	items: string[];
	note?: string;
	/** undefined: the dialog's own rule (the name on production hosts and clusters); '': no typing. */
	typeText?: string;
	confirmLabel: string;
}

export interface PendingQuestion extends Question {
	answer: (yes: boolean) => void;
}

/**
 * Asks `question` through `slot.question`, where the page's confirmation dialog shows it: a
 * question still open there counts as declined; the answer clears the slot and resolves.
 */
export function askIn(slot: { question: PendingQuestion | null }, question: Question): Promise<boolean> {
	slot.question?.answer(false);
	return new Promise((resolve) => {
		const pending: PendingQuestion = {
			...question,
			answer: (yes) => {
				if (slot.question === pending) slot.question = null;
				resolve(yes);
			}
		};
		slot.question = pending;
	});
}
