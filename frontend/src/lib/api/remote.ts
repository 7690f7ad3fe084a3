// Remote-desktop sessions (RDP and VNC): the records their tabs connect with, and the commands
// the application shell closes them with.
import { invoke } from '$lib/ipc';
import type { RdpConnectParamsInput, VncConnectParamsInput } from './generated/contract';

/** An RDP tab's connection record: `id` is the tab's id; `sessionId` names the saved session it came from. */
export type RdpTabParams = RdpConnectParamsInput & { sessionId?: string | null };

/** A VNC tab's connection record: `id` is the tab's id; `sessionId` names the saved session it came from. */
export type VncTabParams = VncConnectParamsInput & { sessionId?: string | null };

export const rdpDisconnect = (id: string) => invoke('rdp_disconnect', { id });
export const vncDisconnect = (id: string) => invoke('vnc_disconnect', { id });
export const rdpDisconnectAll = () => invoke('rdp_disconnect_all');
export const vncDisconnectAll = () => invoke('vnc_disconnect_all');
