// The question "Allow password manager entries?" for a session whose references the user has not
// approved yet: one at a time; a new question answers no to the one still waiting.
import type { UntrustedRefs } from '$lib/api/generated/contract';

class ApprovalState {
	question = $state<UntrustedRefs | null>(null);
	#answer: ((yes: boolean) => void) | null = null;

	/** Shows `question`; resolves true once the entries were approved, false when refused. */
	ask(question: UntrustedRefs): Promise<boolean> {
		this.settle(false);
		this.question = question;
		return new Promise((resolve) => (this.#answer = resolve));
	}

	settle(yes: boolean): void {
		const answer = this.#answer;
		this.#answer = null;
		this.question = null;
		answer?.(yes);
	}
}

export const approval = new ApprovalState();
