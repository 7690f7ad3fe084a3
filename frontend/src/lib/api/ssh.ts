// SSH connections: connecting, the live connection's input, size and end, and the answers to the
// questions the back end asks while it connects (host keys, login prompts).
import * as commands from '$lib/api/generated/commands';
import type { JumpHostConnectParamsInput, SessionLogConfigInput } from '$lib/api/generated/contract';
import type { ArgsOf } from '$lib/ipc';
import { writeInOrder } from './ordered-writes';

/** How a connection logs in, as `ssh_connect` reads the word. */
export type SshAuthWord = 'password' | 'key' | 'agent';

/** A record of the contract with every member given: an absent value is sent as null. */
type Given<T> = { [K in keyof T]-?: Exclude<T[K], undefined> };

/** How the terminal output of one session is written to a file (null: not logged). */
export type SessionLogRequest = Given<SessionLogConfigInput>;

/** Where a connection or one of its jump hosts logs in, and with what (credentials given here). */
export type SshLogin = Given<JumpHostConnectParamsInput> & { authMethod: SshAuthWord };

/** One jump host as `ssh_connect` takes it. */
export type JumpHopParams = SshLogin;

/**
 * The arguments of one SSH connect. `id` is chosen by the page and becomes the connection id;
 * every absent value is sent as null. A tab keeps these to connect again.
 */
export type SshConnectParams = Given<ArgsOf<'ssh_connect'>> & {
	authMethod: SshAuthWord;
	sessionLog: SessionLogRequest | null;
	jumpChain: JumpHopParams[] | null;
};

/** Opens the connection and its shell; answers with the connection id (`params.id`). */
export const sshConnect = (params: SshConnectParams) => commands.sshConnect({ ...params });

const encoder = new TextEncoder();

/** The bytes of `data` as the command takes them: a list of numbers 0..255. */
export function inputBytes(data: string | Uint8Array): number[] {
	return Array.from(typeof data === 'string' ? encoder.encode(data) : data);
}

/** Sends typed text (UTF-8) or raw bytes to the remote shell, after everything sent to it before. */
export const sshSend = (connectionId: string, data: string | Uint8Array) =>
	writeInOrder(`ssh:${connectionId}`, inputBytes(data), (bytes) =>
		commands.sshSend({ connectionId, data: bytes })
	).then(() => null);

/** Tells the remote shell the terminal's size in character cells. */
export const sshResize = (connectionId: string, cols: number, rows: number) =>
	commands.sshResize({ connectionId, cols, rows });

/** Says that the page listens to the connection's output: the held output follows. */
export const sshReady = (connectionId: string) => commands.sshReady({ connectionId });

export const sshDisconnect = (connectionId: string) => commands.sshDisconnect({ connectionId });

export const sshListConnections = () => commands.sshListConnections();

/** The remote system's id ("debian", "ubuntu", "darwin", ...), or null when unknown. */
export const sshDetectOs = (connectionId: string) => commands.sshDetectOs({ connectionId });

/** Trusts (or refuses) the host key the back end asked about. */
export const sshHostkeyResponse = (promptId: string, accept: boolean) =>
	commands.sshHostkeyResponse({ promptId, accept });

/** Answers a login prompt: one text per field, or null to cancel it. */
export const sshAuthPromptResponse = (promptId: string, answers: string[] | null) =>
	commands.sshAuthPromptResponse({ promptId, answers });
