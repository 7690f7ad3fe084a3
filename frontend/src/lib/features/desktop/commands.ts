// The session commands of one remote desktop view, for RDP or VNC. Input, acknowledgement and
// clipboard failures are the caller's to ignore; connect and full screen answer with their error.
import type { RdpConnectParamsInput, VncConnectParamsInput } from '$lib/api/generated/contract';
import { callInOrder } from '$lib/api/ordered-writes';
import { call, type ArgsOf, type Channel } from '$lib/ipc';
import type { DesktopProtocol } from './keyboard';
import type { TouchContact } from './touch-contacts';

export type MouseAction = 'move' | 'down' | 'up' | 'wheel';

export interface DesktopCommands {
	connect(params: Record<string, unknown>, sessionId: string | null, onFrame: Channel<unknown>): Promise<unknown>;
	/** Acknowledges a frame message; `refresh` asks for the whole desktop next (RDP; VNC ignores it). */
	ack(refresh?: boolean): Promise<unknown>;
	mouse(x: number, y: number, action: MouseAction, button: number, delta: number): Promise<unknown>;
	rdpKey(scancode: number, extended: boolean, release: boolean): Promise<unknown>;
	rdpUnicode(code: number, release: boolean): Promise<unknown>;
	vncKey(keysym: number, down: boolean): Promise<unknown>;
	/** One frame of fingers to the server's touch input channel (RDP only). */
	touch(contacts: TouchContact[]): Promise<unknown>;
	resize(width: number, height: number): Promise<unknown>;
	clipboardSync(): Promise<unknown>;
}

type DesktopCommand =
	| `${DesktopProtocol}_${'connect' | 'ack' | 'mouse' | 'clipboard_sync'}`
	| `rdp_${'key' | 'unicode' | 'touch' | 'resize' | 'window_fullscreen'}`
	| 'vnc_key';

/** How the commands are sent: `call` of the channel, or a recorder in tests. */
type Send = <K extends DesktopCommand>(cmd: K, args: ArgsOf<K>) => Promise<unknown>;

/** The commands of session `id` over `protocol`. */
export function desktopCommands(protocol: DesktopProtocol, id: string, send: Send = call): DesktopCommands {
	const p = protocol;
	// The back end runs calls side by side: each input event waits for the one before it, so a key's
	// release never overtakes the next key's press.
	const input = (start: () => Promise<unknown>) => callInOrder(`${p}:${id}`, start);
	return {
		connect: (params, sessionId, onFrame) => {
			if (p === 'vnc') {
				const vnc: ArgsOf<'vnc_connect'> = { params: params as VncConnectParamsInput, sessionId, onFrame };
				return send('vnc_connect', vnc);
			}
			const args: ArgsOf<'rdp_connect'> = { params: params as RdpConnectParamsInput, sessionId, onFrame };
			return send('rdp_connect', args);
		},
		ack: (refresh = false) =>
			p === 'rdp' && refresh ? send('rdp_ack', { id, refresh: true }) : send(`${p}_ack`, { id }),
		mouse: (x, y, action, button, delta) => input(() => send(`${p}_mouse`, { id, x, y, action, button, delta })),
		rdpKey: (scancode, extended, release) => input(() => send('rdp_key', { id, scancode, extended, release })),
		rdpUnicode: (code, release) => input(() => send('rdp_unicode', { id, code, release })),
		vncKey: (keysym, down) => input(() => send('vnc_key', { id, keysym, down })),
		touch: (contacts) => input(() => send('rdp_touch', { id, contacts })),
		resize: (width, height) => send('rdp_resize', { id, width, height }),
		clipboardSync: () => send(`${p}_clipboard_sync`, { id })
	};
}

/** Switches the main window's full screen on or off. */
export const setWindowFullscreen = (on: boolean, send: Send = call) => send('rdp_window_fullscreen', { on });
