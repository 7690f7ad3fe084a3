// A remote-desktop tab over RDP: the connection record its view connects with (its `id` is the
// tab's id); closing the tab ends the session.
import { rdpDisconnect, type RdpTabParams } from '$lib/api/remote';
import { lazyView, type OpenBase, type TabBase, type TabKind } from '../kind';

export interface RdpTab extends TabBase {
	type: 'rdp';
	rdpConnectParams?: RdpTabParams;
}

export interface RdpTabOptions extends OpenBase {
	/** The connection record without its `id`: the tab's own id is put in. */
	rdpConnectParams?: Omit<RdpTabParams, 'id'>;
}

export const rdp: TabKind<RdpTab, RdpTabOptions> = {
	title: 'RDP',
	icon: 'desktop',
	open: (id, { rdpConnectParams }) => ({
		type: 'rdp',
		...(rdpConnectParams ? { rdpConnectParams: { ...rdpConnectParams, id } } : {})
	}),
	view: lazyView(() => import('$lib/features/workspace/RdpTabView.svelte')),
	close: (tab) => void rdpDisconnect(tab.id).catch(() => {})
};

declare module '../kind' {
	interface TabKinds {
		rdp: typeof rdp;
	}
}

export default rdp;
