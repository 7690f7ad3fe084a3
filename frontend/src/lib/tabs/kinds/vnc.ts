// A remote-desktop tab over VNC: the connection record its view connects with (its `id` is the
// tab's id); closing the tab ends the session.
import { vncDisconnect, type VncTabParams } from '$lib/api/remote';
import { lazyView, type OpenBase, type TabBase, type TabKind } from '../kind';

export interface VncTab extends TabBase {
	type: 'vnc';
	vncConnectParams?: VncTabParams;
}

export interface VncTabOptions extends OpenBase {
	/** The connection record without its `id`: the tab's own id is put in. */
	vncConnectParams?: Omit<VncTabParams, 'id'>;
}

export const vnc: TabKind<VncTab, VncTabOptions> = {
	title: 'VNC',
	icon: 'desktop',
	open: (id, { vncConnectParams }) => ({
		type: 'vnc',
		...(vncConnectParams ? { vncConnectParams: { ...vncConnectParams, id } } : {})
	}),
	view: lazyView(() => import('$lib/features/workspace/VncTabView.svelte')),
	close: (tab) => void vncDisconnect(tab.id).catch(() => {})
};

declare module '../kind' {
	interface TabKinds {
		vnc: typeof vnc;
	}
}

export default vnc;
