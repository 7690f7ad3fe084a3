// Host monitoring: starting and stopping the back end's poller of a connection, and reading the
// latest sample it stored.

export const monitoringStart = (connectionId: string) => commands.monitoringStart({ connectionId });

export const monitoringStartWsl = (connectionId: string, distro: string) =>
	commands.monitoringStartWsl({ connectionId, distro });

export const monitoringStop = (connectionId: string) => commands.monitoringStop({ connectionId });

export const monitoringGetStats = (connectionId: string) => commands.monitoringGetStats({ connectionId });
import * as commands from '$lib/api/generated/commands';
