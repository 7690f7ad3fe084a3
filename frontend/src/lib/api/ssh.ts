// SSH connections.
import { invoke } from '$lib/ipc';
import { replyAs } from './args';

export const sshListConnections = () => replyAs<unknown[]>(invoke('ssh_list_connections'));
export const sshDisconnect = (connectionId: string) => replyAs<null>(invoke('ssh_disconnect', { connectionId }));
