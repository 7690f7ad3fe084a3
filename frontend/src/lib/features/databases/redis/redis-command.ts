// Sending a Redis command with the confirmation rule: a "confirm" answer asks the user and only on
// yes is the command sent again, confirmed; and the changes of the browser, whose failures are toasts.
import { dbApi as db, type RedisCommandInput } from '$lib/api/db';
import { t } from '$lib/i18n/catalogue.svelte';
import { errorText } from '$lib/ipc';
import { ask } from '$lib/stores/confirm.svelte';
import { toast } from '$lib/stores/toasts.svelte';
import { confirmQuestion } from './redis-rules';

export type Sent = { status: 'done'; text: string; isError: boolean } | { status: 'refused' };

/** Sends a typed `line`, ready `args` or `argBytes`; 'refused' when the user said no to the confirmation. */
export async function send(connId: string, dbNumber: number, command: RedisCommandInput): Promise<Sent> {
	let answer = await db.dbRedisCommand(connId, dbNumber, command, false);
	if (answer.status === 'confirm') {
		const yes = await ask(confirmQuestion(answer.reason, t('db.run_anyway')), {
			danger: true,
			confirmLabel: t('db.run_anyway')
		});
		if (!yes) return { status: 'refused' };
		answer = await db.dbRedisCommand(connId, dbNumber, command, true);
		if (answer.status === 'confirm') return { status: 'refused' };
	}
	return { status: 'done', ...answer.reply };
}

/**
 * A change made from the browser: an error reply or a failed call is an error toast (6 s); success
 * shows "Done." for 1.5 s unless `quiet`. True when the command ran without an error.
 */
export async function change(
	connId: string,
	dbNumber: number,
	args: string[] | { argBytes: string[] },
	quiet = false
): Promise<boolean> {
	try {
		const sent = await send(connId, dbNumber, Array.isArray(args) ? { args } : args);
		if (sent.status === 'refused') return false;
		if (sent.isError) {
			toast(sent.text, 'error', 6000);
			return false;
		}
		if (!quiet) toast(t('db.done'), 'success', 1500);
		return true;
	} catch (error) {
		toast(errorText(error), 'error', 6000);
		return false;
	}
}
