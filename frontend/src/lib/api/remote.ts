// Remote-desktop sessions (RDP and VNC) as far as the application shell closes them.
import { invoke } from '$lib/ipc';
import { replyAs } from './args';

export const rdpDisconnect = (id: string) => replyAs<null>(invoke('rdp_disconnect', { id }));
export const vncDisconnect = (id: string) => replyAs<null>(invoke('vnc_disconnect', { id }));
export const rdpDisconnectAll = () => replyAs<null>(invoke('rdp_disconnect_all'));
export const vncDisconnectAll = () => replyAs<null>(invoke('vnc_disconnect_all'));
