// The page's command layer: the one channel client of this page and the functions every typed
// wrapper and store uses (invoke, listen, once, emit, stream channels).
import type { ChannelHandler, Channel } from './channel';
import { IpcClient, type EventHandler, type PayloadOf, type SocketLike, type UnlistenFn } from './client';
import { pageFrameReader } from './frame-reader';
import { channelUrl, windowKey, windowLabel } from './protocol';
import type { ArgsOf, ArgsParam, CommandName, EventName, EventPayload, ReplyOf } from './contract';

export { utf8Length, ackFrame, type AckFrame } from './ack';
export { CommandError, CONNECTION_LOST, errorText, untrustedPayload } from './errors';
export { frameBytes, type Channel } from './channel';
export type { EventHandler, EventRecord, UnlistenFn, ConnectionState } from './client';
export { IpcClient };
export { ELSEWHERE_TEXT } from './client';
export type { ArgsOf, ArgsParam, CommandName, EventName, EventPayload, ReplyOf } from './contract';

let client: IpcClient | null = null;
const TAKE_OVER_KEY = 'quorv-take-over';
const TAB_KEY = 'quorv-tab';

/** This browser tab's name, kept in the tab's session storage so that a reload keeps it. */
function tabName(): string | null {
	try {
		let name = sessionStorage.getItem(TAB_KEY);
		if (!name) {
			name = crypto.randomUUID();
			sessionStorage.setItem(TAB_KEY, name);
		}
		return name;
	} catch {
		return null;
	}
}

/** Loads the page again as the one that holds its window, closing the channel of the page that did. */
export function useHere(): void {
	sessionStorage.setItem(TAKE_OVER_KEY, '1');
	location.reload();
}

function pageLabel(): string {
	const meta = document.querySelector('meta[name="quorv-window"]')?.getAttribute('content') ?? null;
	return windowLabel(location.search, meta);
}

/** The label of this page's window ("main", "editor-window", ...). */
export function currentWindowLabel(): string {
	return typeof location === 'undefined' ? 'main' : pageLabel();
}

/** The page's channel client, created on first use. */
export function ipc(): IpcClient {
	if (!client) {
		client = new IpcClient({
			url: channelUrl(location.protocol, location.host, pageLabel(), windowKey(location.search), tabName()),
			createSocket: (url) => new WebSocket(url) as unknown as SocketLike,
			readLargeFrame: pageFrameReader()
		});
		if (sessionStorage.getItem(TAKE_OVER_KEY) !== null) {
			sessionStorage.removeItem(TAKE_OVER_KEY);
			client.takeOver();
		}
	}
	return client;
}

/** Replaces the page's client (tests). */
export function setIpcClient(next: IpcClient | null): void {
	client = next;
}

/**
 * Calls a command of the back end. Only names of the generated contract are accepted, with their
 * argument record; the answer has the command's reply type. This is the one place where a reply
 * takes its type: the back end writes each reply as its contract entry declares.
 */
export function invoke<K extends CommandName>(cmd: K, ...args: ArgsParam<K>): Promise<ReplyOf<K>> {
	return ipc().invoke(cmd, (args[0] ?? {}) as Record<string, unknown>) as Promise<ReplyOf<K>>;
}

/**
 * `invoke` that the page may give up on: once `signal` aborts, a command the back end lets the
 * page cancel (a listing of the explorer) rejects with "Cancelled." and frees its place at once.
 */
export function invokeUntil<K extends CommandName>(
	signal: AbortSignal,
	cmd: K,
	...args: ArgsParam<K>
): Promise<ReplyOf<K>> {
	return ipc().invoke(cmd, (args[0] ?? {}) as Record<string, unknown>, signal) as Promise<ReplyOf<K>>;
}

/** `invoke` with the argument record always given, for code that passes a command name along. */
export function call<K extends CommandName>(cmd: K, args: ArgsOf<K>): Promise<ReplyOf<K>> {
	return ipc().invoke(cmd, (args ?? {}) as Record<string, unknown>) as Promise<ReplyOf<K>>;
}

/**
 * Subscribes to an event of the back end. Only names of the generated event map are accepted (a
 * fixed name, or one matching a per-connection pattern such as "ssh-data-<id>"); the handler
 * receives the event's payload type.
 */
export function listen<N extends EventName>(name: N, handler: EventHandler<EventPayload<N>>): Promise<UnlistenFn> {
	return ipc().listen(name, handler as EventHandler<PayloadOf<N>>);
}

/**
 * Subscribes to every event whose name starts with `prefix`, such as "tofu-output-" while the
 * command that names the run has not answered yet. The handler sees the full name and the payload
 * of the pattern's event map entry.
 */
export function listenPrefix<P extends string>(
	prefix: P,
	handler: EventHandler<PayloadOf<`${P}${string}`>>
): UnlistenFn {
	return ipc().listenPrefix(prefix, handler as EventHandler);
}

/** Like `listen`, for the first event only. */
export function once<N extends EventName>(name: N, handler: EventHandler<EventPayload<N>>): Promise<UnlistenFn> {
	return ipc().once(name, handler as EventHandler<PayloadOf<N>>);
}

/** Removes a subscription; the same as calling the function `listen` resolved with. */
export function unlisten(unlistenFn: UnlistenFn): void {
	unlistenFn();
}

/** Sends an event to every window; without a back end that relays it, only this page hears it. */
export async function emit(name: string, payload: unknown = null): Promise<void> {
	try {
		await invoke('plugin:event|emit', { event: name, payload });
	} catch {
		ipc().deliverLocally(name, payload);
	}
}

/**
 * Acknowledges one output event of a terminal stream ("ssh-data-<id>", "pty-data-<id>", ...)
 * after the terminal has written it, e.g. `term.write(text, () => ackEvent(name, text))`.
 * Without it the back end holds the stream once about 512 KiB are unacknowledged.
 */
export function ackEvent(name: string, payload: string): void {
	ipc().ack(name, payload);
}

export function createChannel<T = unknown>(onmessage: ChannelHandler<T>): Channel<T> {
	return ipc().createChannel<T>(onmessage);
}
