// The password manager's passphrase questions, queued in arrival order (the first is shown), and
// their answers.
import * as commands from '$lib/api/generated/commands';
import type { PassphraseQuestion } from '$lib/api/generated/contract';
import type { Translate } from './rules';
import { rememberLabel } from './rules';

export type { PassphraseQuestion };

/** The question as its dialog shows it: empty texts as null, the provider's name never empty. */
export function passphraseQuestion(p: PassphraseQuestion): PassphraseQuestion {
	return {
		...p,
		providerName: p.providerName || 'Passbolt',
		target: p.target || null,
		server: p.server || null,
		error: p.error || null,
		rememberSecs: p.rememberSecs > 0 ? p.rememberSecs : 0
	};
}

/** Why the passphrase is asked for. */
export function reasonLine(q: PassphraseQuestion, tr: Translate): string {
	if (q.reason === 'connect' && q.target) return tr('pwmanager.prompt_reason_connect', { target: q.target });
	if (q.reason === 'list') return tr('pwmanager.prompt_reason_list');
	if (q.reason === 'test') return tr('pwmanager.prompt_reason_test');
	return tr('pwmanager.prompt_reason_other', { name: q.providerName });
}

/** How long the answer is kept. */
export function keptLine(q: PassphraseQuestion, tr: Translate): string {
	return q.rememberSecs > 0
		? tr('pwmanager.prompt_kept', { duration: rememberLabel(q.rememberSecs, tr) })
		: tr('pwmanager.prompt_not_kept');
}

class PassphraseQueue {
	items = $state<PassphraseQuestion[]>([]);

	get current(): PassphraseQuestion | undefined {
		return this.items[0];
	}

	add(q: PassphraseQuestion): void {
		if (!this.items.some((x) => x.promptId === q.promptId)) this.items.push(q);
	}

	remove(promptId: string): void {
		const at = this.items.findIndex((x) => x.promptId === promptId);
		if (at >= 0) this.items.splice(at, 1);
	}
}

export const pwmPrompts = new PassphraseQueue();

/** Sends the passphrase; the question leaves the queue once the back end took it. */
export async function answerPassphrase(promptId: string, passphrase: string): Promise<void> {
	await commands.pwmanagerPassphraseResponse({ promptId, passphrase });
	pwmPrompts.remove(promptId);
}

/** Declines the question; it leaves the queue even when the back end has gone. */
export function declinePassphrase(promptId: string): void {
	pwmPrompts.remove(promptId);
	commands
		.pwmanagerPassphraseResponse({ promptId, passphrase: null })
		.catch((e) => console.warn('Passphrase answer not delivered:', e));
}
