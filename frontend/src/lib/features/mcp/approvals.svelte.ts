// The agents' approval questions ("mcp-confirm-request"), queued in arrival order; the first one is
// shown. Answering removes the question first, then sends mcp_confirm_response (a failure is
// ignored: the back end has given up on it). The back end withdraws a question after its time
// limit without an event, so the page drops its copy after the same time. Approve takes effect
// only once the shown question has been on screen for `ARM_MS`: the next question appears under
// the pointer as soon as one is answered, and a double click must not approve it unseen. Reject
// works at once.
import { mcpConfirmResponse } from '$lib/api/mcp';
import type { McpConfirmQuestion } from '$lib/api/generated/contract';

/** An approval question as its dialog shows it: a reason of danger is a text, empty when none. */
export type ApprovalQuestion = Omit<McpConfirmQuestion, 'dangerReason'> & { dangerReason: string };

/** How long the back end keeps a question open. */
export const QUESTION_LIFETIME_MS = 120_000;

/** How long a question is shown before Approve takes effect. */
export const ARM_MS = 600;

/** The question as sent; an empty rollback is none, an empty danger "Benign". */
export function approvalQuestion(p: McpConfirmQuestion): ApprovalQuestion {
	return { ...p, rollback: p.rollback || null, danger: p.danger || 'Benign', dangerReason: p.dangerReason ?? '' };
}

class ApprovalQueue {
	items = $state<ApprovalQuestion[]>([]);
	/** The shown question whose Approve has taken effect. */
	armed = $state<string | null>(null);
	private timers = new Map<string, ReturnType<typeof setTimeout>>();
	private arming: ReturnType<typeof setTimeout> | undefined;

	get current(): ApprovalQuestion | undefined {
		return this.items[0];
	}

	/** How many wait behind the shown one. */
	get waiting(): number {
		return Math.max(0, this.items.length - 1);
	}

	add(question: ApprovalQuestion): void {
		if (!question.promptId || this.items.some((q) => q.promptId === question.promptId)) return;
		this.items.push(question);
		this.timers.set(
			question.promptId,
			setTimeout(() => this.remove(question.promptId), QUESTION_LIFETIME_MS)
		);
	}

	/** The question is on screen now: its Approve takes effect after `ARM_MS`. */
	shown(promptId: string): void {
		clearTimeout(this.arming);
		this.armed = null;
		this.arming = setTimeout(() => {
			if (this.current?.promptId === promptId) this.armed = promptId;
		}, ARM_MS);
	}

	remove(promptId: string): void {
		if (this.armed === promptId) this.armed = null;
		clearTimeout(this.timers.get(promptId));
		this.timers.delete(promptId);
		const at = this.items.findIndex((q) => q.promptId === promptId);
		if (at >= 0) this.items.splice(at, 1);
	}

	/** Answers a question; an approval before the question is armed is ignored. */
	answer(promptId: string, approved: boolean): void {
		if (approved && this.armed !== promptId) return;
		this.remove(promptId);
		mcpConfirmResponse(promptId, approved).catch(() => {});
	}
}

export const approvals = new ApprovalQueue();
