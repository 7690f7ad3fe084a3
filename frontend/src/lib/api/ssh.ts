// SSH connections.
import { invoke } from '$lib/ipc';

export const sshListConnections = () => invoke<unknown[]>('ssh_list_connections');
export const sshDisconnect = (connectionId: string) => invoke<null>('ssh_disconnect', { connectionId });
