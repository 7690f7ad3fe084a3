// Port tunnels of a live SSH connection: the records, their creation, start and stop.
import * as commands from '$lib/api/generated/commands';
import type { TunnelConfig, TunnelCreateArgs, TunnelType } from '$lib/api/generated/contract';

export type { TunnelType };
/** One tunnel record (the answer of `tunnel_create`, an element of `tunnel_list`). */
export type TunnelInfo = TunnelConfig;
/** What `tunnel_create` takes; a dynamic tunnel sends an empty host and port 0. */
export type TunnelRequest = TunnelCreateArgs;

/** Every tunnel record made since the application started. */
export const tunnelList = () => commands.tunnelList();

/** Makes a stopped record; answers with it. */
export const tunnelCreate = (request: TunnelRequest) => commands.tunnelCreate({ ...request });

/** Starts listening on the tunnel's local port. */
export const tunnelStart = (tunnelId: string) => commands.tunnelStart({ tunnelId });

/** Stops the tunnel; connections already relayed run to their end. */
export const tunnelStop = (tunnelId: string) => commands.tunnelStop({ tunnelId });
