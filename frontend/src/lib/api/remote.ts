// Remote-desktop sessions (RDP and VNC): the records their tabs connect with, and the commands
// the application shell closes them with.
import * as commands from '$lib/api/generated/commands';
import type { RdpConnectParamsInput, VncConnectParamsInput } from './generated/contract';

/** An RDP tab's connection record: `id` is the tab's id; `sessionId` names the saved session it came from. */
export type RdpTabParams = RdpConnectParamsInput & { sessionId?: string | null };

/** A VNC tab's connection record: `id` is the tab's id; `sessionId` names the saved session it came from. */
export type VncTabParams = VncConnectParamsInput & { sessionId?: string | null };

export const rdpDisconnect = (id: string) => commands.rdpDisconnect({ id });
export const vncDisconnect = (id: string) => commands.vncDisconnect({ id });
export const rdpDisconnectAll = () => commands.rdpDisconnectAll();
export const vncDisconnectAll = () => commands.vncDisconnectAll();
