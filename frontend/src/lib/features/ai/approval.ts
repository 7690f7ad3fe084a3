// The assistant's approval question: where the command will run (the SSH login or the local
// terminal's tab name), the command with its invisible and acting characters as marked escapes,
// and a warning when the tab the user is looking at is not the one the command goes to.
import { shownText } from '$lib/features/mcp/escape';
import type { TerminalTarget } from './terminal-run';

/** What of a tab names a terminal target. */
export interface TargetTab {
	id: string;
	type: string;
	title: string;
	connectionId?: string;
	sshConnectParams?: { host?: string; username?: string };
}

/** The tab `target` runs in, if it is still open. */
export function tabOf(tabs: readonly TargetTab[], target: TerminalTarget): TargetTab | undefined {
	return target.kind === 'ssh'
		? tabs.find((tab) => tab.type === 'ssh' && tab.connectionId === target.id)
		: tabs.find((tab) => tab.type === 'local' && tab.id === target.id);
}

/** user@host of an SSH target (host alone without a user), the tab's name of a local one. */
export function targetLabel(tabs: readonly TargetTab[], target: TerminalTarget): string {
	const tab = tabOf(tabs, target);
	if (target.kind === 'ssh') {
		const login = tab?.sshConnectParams;
		if (login?.host) return login.username ? `${login.username}@${login.host}` : login.host;
	}
	return tab?.title || target.id;
}

export interface ApprovalTexts {
	/** "It will run in {{where}}." */
	where(label: string): string;
	/** The warning that the active tab is another one. */
	otherTab: string;
}

/** The question's text; `activeTabId` is the tab the user is looking at (null: none). */
export function approvalMessage(
	command: string,
	tabs: readonly TargetTab[],
	target: TerminalTarget,
	activeTabId: string | null,
	texts: ApprovalTexts
): string {
	const lines = [texts.where(shownText(targetLabel(tabs, target))), '', shownText(command)];
	if (tabOf(tabs, target)?.id !== activeTabId || activeTabId === null) lines.push('', texts.otherTab);
	return lines.join('\n');
}
