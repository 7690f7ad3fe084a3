// The one question before an approval mode becomes Dangerous (commands typed without asking), for
// the global choice, a session's drop-down on the settings page and the status bar's chip menu.
import type { McpMode } from '$lib/api/mcp';
import { t } from '$lib/i18n/catalogue.svelte';
import { ask } from '$lib/stores/confirm.svelte';
import { mcp } from './mcp-store.svelte';

/**
 * Whether the change from the mode in force (`current`) to `next` may go ahead: a change that makes
 * Dangerous the mode in force asks first; every other change goes ahead unasked.
 */
export async function allowMode(next: McpMode, current: McpMode): Promise<boolean> {
	if (next !== 'dangerous' || current === 'dangerous') return true;
	return ask(t('mcp.mode_dangerous_confirm'), {
		confirmLabel: t('mcp.mode_dangerous'),
		cancelLabel: t('mcp.confirm_reject'),
		danger: true
	});
}

/** Sets the global mode, asking first for Dangerous; a refusal puts the drop-down back. */
export async function chooseGlobalMode(mode: McpMode): Promise<void> {
	if (!(await allowMode(mode, mcp.status.mode))) return mcp.redraw();
	await mcp.setMode(mode);
}

/** Sets or clears (null: follow the global mode) a session's mode, asking first for Dangerous. */
export async function chooseSessionMode(sessionId: string, mode: McpMode | null): Promise<void> {
	const status = mcp.status;
	const override = status.sessions.find((s) => s.sessionId === sessionId)?.mode ?? null;
	if (!(await allowMode(mode ?? status.mode, override ?? status.mode))) return mcp.redraw();
	await mcp.setSessionMode(sessionId, mode);
}
