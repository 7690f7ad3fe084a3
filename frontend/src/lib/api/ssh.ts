// SSH connections: connecting, the live connection's input, size and end, and the answers to the
// questions the back end asks while it connects (host keys, login prompts).
import { invoke } from '$lib/ipc';
import type { ProxyConfigInput, SecretRefInput, SshOptionsInput } from '$lib/api/generated/contract';
import { writeInOrder } from './ordered-writes';

/** How a connection logs in, as `ssh_connect` reads the word. */
export type SshAuthWord = 'password' | 'key' | 'agent';

/** How the terminal output of one session is written to a file (null: not logged). */
export interface SessionLogRequest {
	mode: 'printable' | 'all';
	folder: string;
	name: string;
	append: boolean;
	header: boolean;
}

/** Where a connection or one of its jump hosts logs in, and with what (credentials given here). */
export interface SshLogin {
	host: string;
	port: number;
	username: string;
	authMethod: SshAuthWord;
	password: string | null;
	passwordRef: SecretRefInput | null;
	keyPath: string | null;
	keyId: string | null;
	keyPassphrase: string | null;
	keyPassphraseRef: SecretRefInput | null;
}

/** One jump host as `ssh_connect` takes it. */
export type JumpHopParams = SshLogin;

/**
 * The arguments of one SSH connect. `id` is chosen by the page and becomes the connection id;
 * every absent value is sent as null. A tab keeps these to connect again.
 */
export interface SshConnectParams extends SshLogin {
	id: string;
	cols: number;
	rows: number;
	shell: string | null;
	injectColors: boolean;
	sessionLog: SessionLogRequest | null;
	showLoginMessage: boolean;
	tryAgentKeys: boolean;
	sshOptions: SshOptionsInput | null;
	sessionId: string | null;
	jumpChain: JumpHopParams[] | null;
	proxy: ProxyConfigInput | null;
}

/** Opens the connection and its shell; answers with the connection id (`params.id`). */
export const sshConnect = (params: SshConnectParams) => invoke('ssh_connect', { ...params });

const encoder = new TextEncoder();

/** The bytes of `data` as the command takes them: a list of numbers 0..255. */
export function inputBytes(data: string | Uint8Array): number[] {
	return Array.from(typeof data === 'string' ? encoder.encode(data) : data);
}

/** Sends typed text (UTF-8) or raw bytes to the remote shell, after everything sent to it before. */
export const sshSend = (connectionId: string, data: string | Uint8Array) =>
	writeInOrder(`ssh:${connectionId}`, inputBytes(data), (bytes) =>
		invoke('ssh_send', { connectionId, data: bytes })
	).then(() => null);

/** Tells the remote shell the terminal's size in character cells. */
export const sshResize = (connectionId: string, cols: number, rows: number) =>
	invoke('ssh_resize', { connectionId, cols, rows });

/** Says that the page listens to the connection's output: the held output follows. */
export const sshReady = (connectionId: string) => invoke('ssh_ready', { connectionId });

export const sshDisconnect = (connectionId: string) => invoke('ssh_disconnect', { connectionId });

export const sshListConnections = () => invoke('ssh_list_connections');

/** The remote system's id ("debian", "ubuntu", "darwin", ...), or null when unknown. */
export const sshDetectOs = (connectionId: string) => invoke('ssh_detect_os', { connectionId });

/** Trusts (or refuses) the host key the back end asked about. */
export const sshHostkeyResponse = (promptId: string, accept: boolean) =>
	invoke('ssh_hostkey_response', { promptId, accept });

/** Answers a login prompt: one text per field, or null to cancel it. */
export const sshAuthPromptResponse = (promptId: string, answers: string[] | null) =>
	invoke('ssh_auth_prompt_response', { promptId, answers });
