// A terminal tab on a serial line of this machine: the port opens once the view listens and
// closes with the tab.
import { closeLine } from '$lib/features/serial/serial-lines';
import { lazyView, type OpenBase, type TabBase, type TabKind } from '../kind';

export interface SerialTab extends TabBase {
	type: 'serial';
	portName: string;
	baudRate: number;
}

export interface SerialTabOptions extends OpenBase {
	portName: string;
	baudRate: number;
}

export const serial: TabKind<SerialTab, SerialTabOptions> = {
	title: 'Serial',
	icon: 'terminal',
	open: (_id, { portName, baudRate }) => ({ type: 'serial', portName, baudRate }),
	view: lazyView(() => import('$lib/features/serial/SerialTabView.svelte')),
	close: (tab) => closeLine(tab.id, tab.portName)
};

declare module '../kind' {
	interface TabKinds {
		serial: typeof serial;
	}
}

export default serial;
