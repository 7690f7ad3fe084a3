// The questions the back end asks while it connects (host keys, login prompts), queued in arrival
// order; the first one is shown. A "-closed" event removes its question, shown or not. Password-
// manager passphrase questions and agent approvals have their own queues.
import { listen, type UnlistenFn } from '$lib/ipc';
import { sshAuthPromptResponse, sshHostkeyResponse } from '$lib/api/ssh';
import { passphraseQuestion, pwmPrompts } from '$lib/features/pwmanager/passphrase.svelte';
import { approvalQuestion, approvals } from '$lib/features/mcp/approvals.svelte';
import type { AuthKind, AuthQuestion, HostKeyQuestion as HostKeyPayload } from '$lib/api/generated/contract';

/** A host-key question as its dialog shows it: a missing random art or DNS check is null. */
export type HostKeyQuestion = Omit<HostKeyPayload, 'randomart' | 'dnsMatch'> & {
	kind: 'hostkey';
	randomart: string | null;
	dnsMatch: boolean | null;
};

/** A login question as its dialog shows it; `kind` tells it from a host-key question. */
export type LoginQuestion = Omit<AuthQuestion, 'kind'> & { kind: 'auth'; loginKind: AuthKind };

export type Question = HostKeyQuestion | LoginQuestion;

class PromptQueue {
	items = $state<Question[]>([]);

	get current(): Question | undefined {
		return this.items[0];
	}

	add(question: Question): void {
		if (!this.items.some((q) => q.promptId === question.promptId)) this.items.push(question);
	}

	remove(promptId: string): void {
		const at = this.items.findIndex((q) => q.promptId === promptId);
		if (at >= 0) this.items.splice(at, 1);
	}
}

export const prompts = new PromptQueue();

const LOGIN_KINDS: readonly AuthKind[] = ['keyboard', 'password', 'passphrase', 'confirm'];

export function hostKeyQuestion(p: HostKeyPayload): HostKeyQuestion {
	return { ...p, kind: 'hostkey', randomart: p.randomart || null, dnsMatch: p.dnsMatch ?? null };
}

export function loginQuestion(p: AuthQuestion): LoginQuestion {
	const { kind, ...rest } = p;
	return { ...rest, kind: 'auth', loginKind: LOGIN_KINDS.includes(kind) ? kind : 'keyboard' };
}

/** Answers the shown host-key question; it disappears even when the back end has gone. */
export function answerHostKey(promptId: string, accept: boolean): void {
	prompts.remove(promptId);
	sshHostkeyResponse(promptId, accept).catch((e) => console.warn('Host-key answer not delivered:', e));
}

/** Answers a login question (null: cancelled); it disappears even when the back end has gone. */
export function answerLogin(promptId: string, answers: string[] | null): void {
	prompts.remove(promptId);
	sshAuthPromptResponse(promptId, answers).catch((e) => console.warn('Login answer not delivered:', e));
}

/** Listens to every question event; resolves with the function that stops it. */
export async function listenForPrompts(): Promise<UnlistenFn> {
	const stops = await Promise.all([
		listen('ssh-hostkey-prompt', ({ payload }) => prompts.add(hostKeyQuestion(payload))),
		listen('ssh-hostkey-prompt-closed', ({ payload }) => prompts.remove(payload)),
		listen('ssh-auth-prompt', ({ payload }) => prompts.add(loginQuestion(payload))),
		listen('ssh-auth-prompt-closed', ({ payload }) => prompts.remove(payload)),
		listen('pwmanager-passphrase-prompt', ({ payload }) => pwmPrompts.add(passphraseQuestion(payload))),
		listen('pwmanager-passphrase-prompt-closed', ({ payload }) => pwmPrompts.remove(payload)),
		listen('mcp-confirm-request', ({ payload }) => approvals.add(approvalQuestion(payload)))
	]);
	return () => stops.forEach((stop) => stop());
}
