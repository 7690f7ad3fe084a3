// Host monitoring: starting and stopping the back end's poller of a connection, and reading the
// latest sample it stored.
import { invoke } from '$lib/ipc';

export const monitoringStart = (connectionId: string) => invoke('monitoring_start', { connectionId });

export const monitoringStartWsl = (connectionId: string, distro: string) =>
	invoke('monitoring_start_wsl', { connectionId, distro });

export const monitoringStop = (connectionId: string) => invoke('monitoring_stop', { connectionId });

export const monitoringGetStats = (connectionId: string) => invoke('monitoring_get_stats', { connectionId });
