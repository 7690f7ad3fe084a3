// Local terminal tabs: opening one (start page, Ctrl+T, the tab bar, the palette), and starting
// its program once its terminal view listens, with the settings' shell for a plain local tab.
import { ptySpawn } from '$lib/api/pty';
import { settings } from '$lib/stores/settings.svelte';
import { tabStore, type LocalCommand, type Tab } from '$lib/stores/tabs.svelte';
import { shell } from '$lib/stores/ui.svelte';
import { trackStart } from './pty-starts';

export const FIRST_COLS = 80;
export const FIRST_ROWS = 24;

/** The program a local tab starts: its own command, else the default shell (blank: the login shell). */
export function localProgram(
	command: LocalCommand | undefined,
	defaultShell: string | undefined
): { shell: string | null; args: string[] | null } {
	if (command) return { shell: command.program, args: command.args ?? null };
	const chosen = (defaultShell ?? '').trim();
	return { shell: chosen === '' ? null : chosen, args: null };
}

/** Opens a new local terminal tab on the terminal page. */
export function openLocalTerminal(): void {
	shell.page = 'terminal';
	tabStore.openTab('local');
}

/**
 * Starts the program of a local tab whose view is ready (its output listeners exist), once per
 * tab. Resolves when it runs; rejects with the back end's sentence when it could not start.
 */
export function startLocalTerminal(tab: Tab): Promise<unknown> | undefined {
	if (tab.type !== 'local' || !tabStore.markStarted(tab.id)) return undefined;
	const { shell: program, args } = localProgram(tab.localCommand, settings.defaultShell);
	const started = ptySpawn(tab.id, program, args, FIRST_COLS, FIRST_ROWS).catch((error) => {
		console.error(`Failed to spawn PTY for tab ${tab.id}:`, error);
		throw error;
	});
	trackStart(tab.id, started);
	return started;
}
