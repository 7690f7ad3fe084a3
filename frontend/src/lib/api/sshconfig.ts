// OpenSSH configuration: the report on a session's options, the scan of the user's and the
// system's configuration files for hosts to import, and whether the user has a configuration.
import { invoke } from '$lib/ipc';
import type { SshOptionsInput } from '$lib/api/generated/contract';
import { replyAs } from './args';

export type LineStatusKind =
	'applied' | 'overridden' | 'inactive' | 'structure' | 'error' | 'ignored' | 'deprecated' | 'unsupported';

export interface ReportLine {
	at: { file: string; line: number };
	keyword: string;
	text: string;
	status: { kind: LineStatusKind; detail?: string };
	support: 'yes' | 'structure' | 'sessionField' | 'notYet' | null;
	used?: { kind: 'used' } | { kind: 'partly' | 'notUsed'; detail: string };
	weakening?: string;
	command?: string;
}

export interface ReportWeakening {
	keyword: string;
	value: string;
	reason: string;
	accepted: boolean;
}

/** What a session's OpenSSH options do for one host, line by line. */
export interface OptionsReport {
	host: string;
	lines: ReportLine[];
	weakenings: ReportWeakening[];
	commands: string[];
	refused: string | null;
	errors: string[];
	otherHostLines: number;
}

export interface ConfigJumpHost {
	host: string;
	port: number;
	user: string;
	identityFiles: string[];
}

/** One host of the user's configuration, ready to become a saved session. */
export interface ConfigHost {
	alias: string;
	hostname: string;
	port: number;
	user: string;
	identityFiles: string[];
	proxyJump: ConfigJumpHost[];
	options: SshOptionsInput;
	report: OptionsReport;
}

export interface ConfigScan {
	hosts: ConfigHost[];
	files: string[];
}

export const sshOptionsReport = (host: string, port: number, username: string, options: SshOptionsInput) =>
	replyAs<OptionsReport>(invoke('ssh_options_report', { host, port, username, options }));

export const sshconfigScan = () => replyAs<ConfigScan>(invoke('sshconfig_scan'));

export const sshconfigExists = () => replyAs<boolean>(invoke('sshconfig_exists'));
