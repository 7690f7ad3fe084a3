// OpenSSH configuration: the report on a session's options, the scan of the user's and the
// system's configuration files for hosts to import, and whether the user has a configuration.
import * as commands from '$lib/api/generated/commands';
import type { SshOptionsInput } from '$lib/api/generated/contract';

export type {
	ConfigHost,
	ConfigJumpHost,
	ConfigScan,
	LineStatus,
	ReportLine,
	ReportWeakening,
	SshOptionsReport as OptionsReport
} from '$lib/api/generated/contract';

export const sshOptionsReport = (host: string, port: number, username: string, options: SshOptionsInput) =>
	commands.sshOptionsReport({ host, port, username, options });

export const sshconfigScan = () => commands.sshconfigScan();

export const sshconfigExists = () => commands.sshconfigExists();
