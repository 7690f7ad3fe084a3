// Remote-desktop sessions (RDP and VNC) as far as the application shell closes them.
import { invoke } from '$lib/ipc';

export const rdpDisconnect = (id: string) => invoke<null>('rdp_disconnect', { id });
export const vncDisconnect = (id: string) => invoke<null>('vnc_disconnect', { id });
export const rdpDisconnectAll = () => invoke<null>('rdp_disconnect_all');
export const vncDisconnectAll = () => invoke<null>('vnc_disconnect_all');
