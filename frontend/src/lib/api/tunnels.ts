// Port tunnels of a live SSH connection: the records, their creation, start and stop.
import { invoke } from '$lib/ipc';
import { replyAs } from './args';

/** The kind of a tunnel as the back end names it. */
export type TunnelType = 'Local' | 'Remote' | 'Dynamic';

/** One tunnel record (the answer of `tunnel_create`, an element of `tunnel_list`). */
export interface TunnelInfo {
	id: string;
	tunnel_type: TunnelType;
	local_port: number;
	remote_host: string;
	remote_port: number;
	connection_id: string;
	active: boolean;
}

/** What `tunnel_create` takes; a dynamic tunnel sends an empty host and port 0. */
export interface TunnelRequest {
	tunnelType: TunnelType;
	localPort: number;
	remoteHost: string;
	remotePort: number;
	connectionId: string;
}

/** Every tunnel record made since the application started. */
export const tunnelList = () => replyAs<TunnelInfo[]>(invoke('tunnel_list', {}));

/** Makes a stopped record; answers with it. */
export const tunnelCreate = (request: TunnelRequest) => replyAs<TunnelInfo>(invoke('tunnel_create', { ...request }));

/** Starts listening on the tunnel's local port. */
export const tunnelStart = (tunnelId: string) => replyAs<null>(invoke('tunnel_start', { tunnelId }));

/** Stops the tunnel; connections already relayed run to their end. */
export const tunnelStop = (tunnelId: string) => replyAs<null>(invoke('tunnel_stop', { tunnelId }));
