// The questions the back end asks while it connects (host keys, login prompts), queued in arrival
// order; the first one is shown. A "-closed" event removes its question, shown or not. Password-
// manager passphrase questions and agent approvals have their own queues.
import { listen, type UnlistenFn } from '$lib/ipc';
import { sshAuthPromptResponse, sshHostkeyResponse } from '$lib/api/ssh';
import { passphraseQuestion, pwmPrompts } from '$lib/features/pwmanager/passphrase.svelte';
import { approvalQuestion, approvals } from '$lib/features/mcp/approvals.svelte';

export interface HostKeyQuestion {
	kind: 'hostkey';
	promptId: string;
	host: string;
	port: number;
	keyType: string;
	fingerprint: string;
	changed: boolean;
	oldFingerprint: string | null;
	randomart: string | null;
	dnsMatch: boolean | null;
}

export type LoginPromptKind = 'keyboard' | 'password' | 'passphrase' | 'confirm';

export interface PromptField {
	text: string;
	echo: boolean;
}

export interface LoginQuestion {
	kind: 'auth';
	promptId: string;
	loginKind: LoginPromptKind;
	host: string;
	port: number;
	title: string;
	instructions: string;
	fields: PromptField[];
}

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

type Payload = Record<string, unknown>;
const str = (v: unknown, fallback = ''): string => (typeof v === 'string' ? v : fallback);
const num = (v: unknown): number => (typeof v === 'number' ? v : 0);
const LOGIN_KINDS: readonly LoginPromptKind[] = ['keyboard', 'password', 'passphrase', 'confirm'];

export function hostKeyQuestion(p: Payload): HostKeyQuestion {
	return {
		kind: 'hostkey',
		promptId: str(p.promptId),
		host: str(p.host),
		port: num(p.port),
		keyType: str(p.keyType),
		fingerprint: str(p.fingerprint),
		changed: p.changed === true,
		oldFingerprint: typeof p.oldFingerprint === 'string' ? p.oldFingerprint : null,
		randomart: typeof p.randomart === 'string' && p.randomart !== '' ? p.randomart : null,
		dnsMatch: typeof p.dnsMatch === 'boolean' ? p.dnsMatch : null
	};
}

export function loginQuestion(p: Payload): LoginQuestion {
	const kind = LOGIN_KINDS.includes(p.kind as LoginPromptKind) ? (p.kind as LoginPromptKind) : 'keyboard';
	const fields = Array.isArray(p.fields)
		? p.fields.map((f: Payload) => ({ text: str(f?.text), echo: f?.echo === true }))
		: [];
	return {
		kind: 'auth',
		promptId: str(p.promptId),
		loginKind: kind,
		host: str(p.host),
		port: num(p.port),
		title: str(p.title),
		instructions: str(p.instructions),
		fields
	};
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
		listen('ssh-hostkey-prompt', ({ payload }) => prompts.add(hostKeyQuestion(payload ?? {}))),
		listen('ssh-hostkey-prompt-closed', ({ payload }) => prompts.remove(String(payload))),
		listen('ssh-auth-prompt', ({ payload }) => prompts.add(loginQuestion(payload ?? {}))),
		listen('ssh-auth-prompt-closed', ({ payload }) => prompts.remove(String(payload))),
		listen('pwmanager-passphrase-prompt', ({ payload }) => pwmPrompts.add(passphraseQuestion(payload ?? {}))),
		listen('pwmanager-passphrase-prompt-closed', ({ payload }) => pwmPrompts.remove(String(payload))),
		listen('mcp-confirm-request', ({ payload }) => approvals.add(approvalQuestion(payload ?? {})))
	]);
	return () => stops.forEach((stop) => stop());
}
