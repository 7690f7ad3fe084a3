// A terminal tab on an SSH connection: the connection it holds (shared with other tabs of the
// same connection) and the connect record a reconnect sends again.
import type { SshConnectParams } from '$lib/api/ssh';
import { given, lazyView, type OpenBase, type TabBase, type TabKind } from '../kind';

export interface SshTab extends TabBase {
	type: 'ssh';
	connectionId?: string;
	/** The arguments of the connect that opened the tab (a reconnect sends them again). */
	sshConnectParams?: SshConnectParams;
}

export interface SshTabOptions extends OpenBase {
	connectionId?: string;
	sshConnectParams?: SshConnectParams;
}

export const ssh: TabKind<SshTab, SshTabOptions> = {
	title: 'SSH',
	icon: 'globe',
	open: (_id, { connectionId, sshConnectParams }) => ({ type: 'ssh', ...given({ connectionId, sshConnectParams }) }),
	view: lazyView(() => import('$lib/features/workspace/SshTabView.svelte')),
	close: (tab, end) => end.release(tab.connectionId),
	reconnect: (tab) => tab.sshConnectParams
};

declare module '../kind' {
	interface TabKinds {
		ssh: typeof ssh;
	}
}

export default ssh;
