// A terminal tab on a local program (the default shell, a command, or a WSL distribution),
// started once its view listens and ended when the tab closes.
import { closeLocalTerminal } from '$lib/features/workspace/pty-starts';
import { translate } from '$lib/i18n/catalogue.svelte';
import { given, lazyView, type OpenBase, type TabBase, type TabKind } from '../kind';

export interface LocalCommand {
	program: string;
	args: string[];
}

export interface LocalTab extends TabBase {
	type: 'local';
	localCommand?: LocalCommand;
	wslDistro?: string;
}

export interface LocalTabOptions extends OpenBase {
	localCommand?: LocalCommand;
	wslDistro?: string;
}

export const local: TabKind<LocalTab, LocalTabOptions> = {
	get title() {
		return translate('tabs.local_title');
	},
	titleKey: 'tabs.local_title',
	icon: 'terminal',
	open: (_id, { localCommand, wslDistro }) => ({ type: 'local', ...given({ localCommand, wslDistro }) }),
	view: lazyView(() => import('$lib/features/workspace/LocalTabView.svelte')),
	close: (tab, end) => {
		if (end.started)
			closeLocalTerminal(tab.id).catch((error) => console.error(`Failed to close PTY ${tab.id}:`, error));
	}
};

declare module '../kind' {
	interface TabKinds {
		local: typeof local;
	}
}

export default local;
