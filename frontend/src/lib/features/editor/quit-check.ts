// Unsaved edits before the program quits or the page is left. The main page asks the back end
// (editor_quit_check), which asks the editor window ("editor-quit-check"); the editor page says at
// once whether it holds unsaved edits, then how the user's Save / Discard / Cancel question ended
// (editor_quit_reply). Where the back end opens no editor window, the page's own editor is asked.
// When the editor window cannot answer, the user is asked here whether to quit all the same.
import * as commands from '$lib/api/generated/commands';
import { translate } from '$lib/i18n/catalogue.svelte';
import { CommandError, errorText } from '$lib/ipc';
import { ask } from '$lib/stores/confirm.svelte';
import { pageEditor } from './editor-host.svelte';

/** How the editor's question about unsaved edits ended ("clean": there were none). */
export type Settled = 'clean' | 'saved' | 'discarded' | 'cancelled' | 'failed';

/** Whether the caller may go on: nothing is left unsaved that the user wanted kept. */
export function settledGoesOn(settled: Settled | 'none'): boolean {
	return settled === 'none' || settled === 'clean' || settled === 'saved' || settled === 'discarded';
}

/** The editor window's side: says whether it holds edits and, when it does, asks the user and
 * says how that ended. A question the back end no longer waits for is not put to the user. */
export async function answerQuitCheck(
	requestId: string,
	unsaved: () => boolean,
	settle: () => Promise<Settled>
): Promise<void> {
	const reply = (state: Settled | 'asking') =>
		commands.editorQuitReply({ requestId, state }).then(
			() => true,
			(error) => {
				console.error('The answer about unsaved edits did not reach the back end:', error);
				return false;
			}
		);
	if (!unsaved()) {
		await reply('clean');
		return;
	}
	if (!(await reply('asking'))) return;
	await reply(await settle());
}

/** The main page's side: true when the quit may go on as far as the editor is concerned. */
export async function editorLetsQuit(): Promise<boolean> {
	let settled: Settled | 'none';
	try {
		settled = (await commands.editorQuitCheck()).outcome as Settled | 'none';
		// The editor window asked in front of the main window: the main window comes back to the
		// front for what follows (the question about live connections).
		if (settled === 'saved' || settled === 'discarded') commands.webviewRefocus().catch(() => {});
	} catch (error) {
		if (error instanceof CommandError && error.unavailable) {
			settled = await pageEditor.settleBeforeLeaving();
		} else {
			return ask(translate('editor.quit_unanswered', { reason: errorText(error) }), {
				title: translate('editor.quit_unanswered_title'),
				confirmLabel: translate('editor.quit_anyway'),
				danger: true
			});
		}
	}
	return settledGoesOn(settled);
}
