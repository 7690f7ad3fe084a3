// The page's end of the front-end channel: one WebSocket to /ipc that carries command calls,
// back-end events and stream-channel messages, and that comes back after a drop.
//
// Calls made while the socket is down wait and are sent once it is open again; a call that was
// already sent when the socket dropped rejects at once with CONNECTION_LOST, because the back end
// may or may not have run it. Events are delivered to every local listener of their name.
//
// The back end gives a window's label to one page at a time. A page that may not hold it (another
// tab holds it, or has just taken it over) is closed with ELSEWHERE_CODE: it rejects every call,
// stays 'elsewhere' without reconnecting, and comes back only through takeOver().
import { ackFrame, ChannelAcks } from './ack';
import type { EventName, EventPayload } from './contract';
import { Channel, type ChannelHandler } from './channel';
import { CONNECTION_LOST, CommandError, rejectionFor } from './errors';
import { LARGE_FRAME_CHARS, type LargeFrameReader } from './frame-reader';
import {
	CANCELLED_TEXT,
	decodeBinaryFrame,
	parseServerFrame,
	serverFrameOf,
	type CancelFrame,
	type InvokeFrame,
	type ServerFrame
} from './protocol';

/** The part of the WebSocket interface the client uses (a fake one stands in for it in tests). */
export interface SocketLike {
	binaryType: string;
	onopen: ((ev: unknown) => void) | null;
	onclose: ((ev: unknown) => void) | null;
	onerror: ((ev: unknown) => void) | null;
	onmessage: ((ev: { data: unknown }) => void) | null;
	send(data: string): void;
	close(): void;
}

export type SocketFactory = (url: string) => SocketLike;

export interface EventRecord<T = unknown> {
	event: string;
	id: number;
	payload: T;
}

export type EventHandler<T = unknown> = (event: EventRecord<T>) => void;

/** The payload of the event `N`: the generated map's type for a declared event, else unknown. */
export type PayloadOf<N extends string> = N extends EventName ? EventPayload<N> : unknown;
export type UnlistenFn = () => void;
export type ConnectionState = 'connecting' | 'open' | 'closed' | 'elsewhere';

/** The close code with which the back end tells a page that its window is open in another page. */
export const ELSEWHERE_CODE = 4001;
export const ELSEWHERE_TEXT = 'Quorv is open in another tab or window.';

export interface ClientOptions {
	url: string;
	createSocket: SocketFactory;
	/** First reconnect delay in ms; doubles after every failed attempt up to `maxDelayMs`. */
	initialDelayMs?: number;
	maxDelayMs?: number;
	setTimer?: (fn: () => void, ms: number) => unknown;
	clearTimer?: (handle: unknown) => void;
	/** Re-raises an exception thrown by a channel or event handler without stopping delivery. */
	reportError?: (error: unknown) => void;
	/** Reads text frames of LARGE_FRAME_CHARS or more off the page's thread (the frame worker
	 * where the page has workers); null: every frame is parsed where it arrives. */
	readLargeFrame?: LargeFrameReader | null;
}

interface PendingCall {
	cmd: string;
	frame: string;
	sent: boolean;
	resolve: (value: unknown) => void;
	reject: (error: CommandError) => void;
}

/** The JSON value of `text`; undefined when it is not JSON. */
function parseJson(text: string): unknown {
	try {
		return JSON.parse(text) as unknown;
	} catch {
		return undefined;
	}
}

const defaultReport = (error: unknown): void => {
	setTimeout(() => {
		throw error;
	});
};

export class IpcClient {
	private readonly options: Required<ClientOptions>;
	private socket: SocketLike | null = null;
	private socketOpen = false;
	private stopped = false;
	private retryTimer: unknown = null;
	private delayMs: number;
	private nextCallId = 1;
	private nextListenerId = 1;
	private nextChannelId = 1;
	private readonly calls = new Map<number, PendingCall>();
	private readonly listeners = new Map<string, Map<number, EventHandler>>();
	// Listeners of every event whose name starts with a text (a stream whose id is not known yet).
	private readonly prefixListeners = new Map<number, { prefix: string; handler: EventHandler }>();
	private readonly channels = new Map<number, Channel<unknown>>();
	// Sent only while the socket is open: the back end forgets a page's windows with its socket.
	private readonly channelAcks = new ChannelAcks((frame) => {
		if (!this.socketOpen || !this.socket) return;
		try {
			this.socket.send(JSON.stringify(frame));
		} catch {
			// The socket is closing; its windows go with it.
		}
	});
	private readonly stateWatchers = new Set<(state: ConnectionState) => void>();
	private stateValue: ConnectionState = 'closed';
	private elsewhereText: string | null = null;
	private takingOver = false;
	// While a large frame is read off the page's thread, the frames after it wait here, in order.
	private reading = false;
	private readonly inbox: unknown[] = [];

	constructor(options: ClientOptions) {
		this.options = {
			initialDelayMs: 250,
			maxDelayMs: 5000,
			setTimer: (fn, ms) => setTimeout(fn, ms),
			clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
			reportError: defaultReport,
			readLargeFrame: null,
			...options
		};
		this.delayMs = this.options.initialDelayMs;
	}

	get state(): ConnectionState {
		return this.stateValue;
	}

	/** Calls `fn` with every change of the connection state; returns the function that stops it. */
	watchState(fn: (state: ConnectionState) => void): () => void {
		this.stateWatchers.add(fn);
		return () => this.stateWatchers.delete(fn);
	}

	/** Opens the socket (calls and listeners open it on first use too); not while 'elsewhere'. */
	start(): void {
		this.stopped = false;
		if (this.elsewhereText === null && !this.socket && this.retryTimer === null) this.connect();
	}

	/** The next connection takes the window's label from the page that holds it ('elsewhere' ends). */
	takeOver(): void {
		this.elsewhereText = null;
		this.takingOver = true;
		this.delayMs = this.options.initialDelayMs;
		this.start();
	}

	/** The number of stream channels still open (ended and dropped ones are released). */
	get openChannels(): number {
		return this.channels.size;
	}

	/** Closes the socket for good; calls waiting to be sent reject. */
	stop(): void {
		this.stopped = true;
		if (this.retryTimer !== null) this.options.clearTimer(this.retryTimer);
		this.retryTimer = null;
		const socket = this.socket;
		this.dropSocket();
		socket?.close();
		for (const [id, call] of this.calls) {
			this.calls.delete(id);
			call.reject(new CommandError(call.cmd, CONNECTION_LOST, { connectionLost: true }));
		}
		this.setState('closed');
	}

	/**
	 * Sends one call; the reply is as the back end wrote it (`invoke` of $lib/ipc gives it its type).
	 * Once `signal` aborts, the back end is told the page no longer waits: a command it lets the page
	 * cancel rejects with "Cancelled." at once (a call not sent yet does so here); any other answers
	 * as it would have.
	 */
	invoke(cmd: string, args: Record<string, unknown> = {}, signal?: AbortSignal): Promise<unknown> {
		if (this.elsewhereText !== null) return Promise.reject(new CommandError(cmd, this.elsewhereText));
		if (signal?.aborted) return Promise.reject(new CommandError(cmd, CANCELLED_TEXT));
		const id = this.nextCallId++;
		const frame: InvokeFrame = { t: 'invoke', id, cmd, args };
		return new Promise<unknown>((resolve, reject) => {
			const call: PendingCall = {
				cmd,
				frame: JSON.stringify(frame),
				sent: false,
				resolve,
				reject
			};
			this.calls.set(id, call);
			if (signal) {
				const abort = () => this.cancel(id);
				signal.addEventListener('abort', abort, { once: true });
				const settle = () => signal.removeEventListener('abort', abort);
				call.resolve = (value) => (settle(), resolve(value));
				call.reject = (error) => (settle(), reject(error));
			}
			if (this.socketOpen) this.send(call);
			else this.start();
		});
	}

	private cancel(id: number): void {
		const call = this.calls.get(id);
		if (!call) return;
		if (!call.sent) {
			this.calls.delete(id);
			call.reject(new CommandError(call.cmd, CANCELLED_TEXT));
			return;
		}
		const frame: CancelFrame = { t: 'cancel', id };
		try {
			this.socket?.send(JSON.stringify(frame));
		} catch {
			// The socket is closing: the call ends with it.
		}
	}

	/**
	 * Registers `handler` for the event `name`; resolves with the function that removes it. A name
	 * of the generated event map gives the handler that event's payload type; any other name (the
	 * page's own events) an unknown payload.
	 */
	async listen<N extends string>(name: N, handler: EventHandler<PayloadOf<N>>): Promise<UnlistenFn> {
		const id = this.nextListenerId++;
		let byId = this.listeners.get(name);
		if (!byId) {
			byId = new Map();
			this.listeners.set(name, byId);
		}
		byId.set(id, handler as EventHandler);
		this.start();
		return () => this.unlisten(name, id);
	}

	/**
	 * Registers `handler` for every event whose name starts with `prefix` (for example
	 * "tofu-output-" before the command that names the run has answered); returns the function
	 * that removes it. The handler sees each event's full name.
	 */
	listenPrefix(prefix: string, handler: EventHandler): UnlistenFn {
		const id = this.nextListenerId++;
		this.prefixListeners.set(id, { prefix, handler });
		this.start();
		return () => {
			this.prefixListeners.delete(id);
		};
	}

	/** Like `listen`, but removes itself before the handler runs for the first event. */
	async once<N extends string>(name: N, handler: EventHandler<PayloadOf<N>>): Promise<UnlistenFn> {
		let unlisten: UnlistenFn = () => {};
		unlisten = await this.listen(name, (event) => {
			unlisten();
			handler(event);
		});
		return unlisten;
	}

	unlisten(name: string, id: number): void {
		const byId = this.listeners.get(name);
		if (!byId) return;
		byId.delete(id);
		if (byId.size === 0) this.listeners.delete(name);
	}

	/**
	 * Acknowledges an output event of a terminal stream once the terminal has written `payload`
	 * (call it from the terminal's write callback). Nothing is sent while the socket is down: the
	 * back end forgets a page's window together with its connection.
	 */
	ack(event: string, payload: string): void {
		if (!this.socketOpen || !this.socket) return;
		try {
			this.socket.send(JSON.stringify(ackFrame(event, payload)));
		} catch {
			// The socket is closing; its window goes with it.
		}
	}

	/** Delivers an event to this page's own listeners (used when the back end cannot relay it). */
	deliverLocally(name: string, payload: unknown): void {
		this.dispatchEvent(name, payload);
	}

	/** A new stream channel; pass it as a command argument (it serialises to {"__channel": id}). */
	createChannel<T = unknown>(onmessage: ChannelHandler<T>): Channel<T> {
		const id = this.nextChannelId++;
		const channel = new Channel<T>(
			id,
			onmessage,
			(closed) => this.channels.delete(closed),
			this.options.reportError,
			(channelId, bytes) => this.channelAcks.add(channelId, bytes)
		);
		this.channels.set(id, channel as Channel<unknown>);
		return channel;
	}

	private connect(): void {
		this.setState('connecting');
		let socket: SocketLike;
		const url = this.takingOver ? `${this.options.url}&takeover=1` : this.options.url;
		this.takingOver = false;
		try {
			socket = this.options.createSocket(url);
		} catch {
			this.scheduleReconnect();
			return;
		}
		socket.binaryType = 'arraybuffer';
		this.socket = socket;
		socket.onopen = () => {
			if (this.socket !== socket) return;
			this.socketOpen = true;
			this.delayMs = this.options.initialDelayMs;
			this.setState('open');
			for (const call of this.calls.values()) if (!call.sent) this.send(call);
		};
		socket.onmessage = (ev) => {
			if (this.socket === socket) this.onMessage(ev.data);
		};
		socket.onerror = () => {};
		socket.onclose = (ev) => {
			if (this.socket !== socket) return;
			this.dropSocket();
			// The back end forgets a page's stream channels with its socket.
			this.channels.clear();
			const close = ev as { code?: unknown; reason?: unknown } | null;
			if (close?.code === ELSEWHERE_CODE) {
				this.elsewhere(typeof close.reason === 'string' && close.reason ? close.reason : ELSEWHERE_TEXT);
				return;
			}
			this.failSentCalls();
			if (!this.stopped) this.scheduleReconnect();
		};
	}

	private dropSocket(): void {
		if (this.socket) {
			this.socket.onopen = this.socket.onclose = this.socket.onerror = null;
			this.socket.onmessage = null;
		}
		this.socket = null;
		this.socketOpen = false;
		this.channelAcks.clear();
		// What the old socket brought is for calls and channels that end with it.
		this.inbox.length = 0;
		this.reading = false;
	}

	private elsewhere(text: string): void {
		this.elsewhereText = text;
		for (const [id, call] of this.calls) {
			this.calls.delete(id);
			call.reject(new CommandError(call.cmd, text));
		}
		this.setState('elsewhere');
	}

	private failSentCalls(): void {
		for (const [id, call] of this.calls) {
			if (!call.sent) continue;
			this.calls.delete(id);
			call.reject(new CommandError(call.cmd, CONNECTION_LOST, { connectionLost: true }));
		}
	}

	private scheduleReconnect(): void {
		this.setState('closed');
		const delay = this.delayMs;
		this.delayMs = Math.min(this.delayMs * 2, this.options.maxDelayMs);
		this.retryTimer = this.options.setTimer(() => {
			this.retryTimer = null;
			if (!this.stopped) this.connect();
		}, delay);
	}

	private send(call: PendingCall): void {
		try {
			this.socket?.send(call.frame);
			call.sent = true;
		} catch {
			// The socket is closing; the call is sent again after the reconnect.
		}
	}

	private onMessage(data: unknown): void {
		if (this.reading) {
			this.inbox.push(data);
			return;
		}
		this.take(data);
		while (!this.reading && this.inbox.length > 0) this.take(this.inbox.shift());
	}

	private take(data: unknown): void {
		if (typeof data === 'string') {
			const reader = this.options.readLargeFrame;
			if (reader && data.length >= LARGE_FRAME_CHARS) {
				this.readLarge(reader, data);
				return;
			}
			const frame = parseServerFrame(data);
			if (frame) this.onFrame(frame);
			return;
		}
		if (data instanceof ArrayBuffer) {
			const binary = decodeBinaryFrame(data);
			if (binary) this.channels.get(binary.channel)?.push(binary.index, binary.bytes);
		}
	}

	/** Reads a large frame with `reader` (on the page's thread when it fails); the frames after it
	 * wait until it is delivered. */
	private readLarge(reader: LargeFrameReader, text: string): void {
		const socket = this.socket;
		this.reading = true;
		const deliver = (value: unknown) => {
			if (this.socket !== socket) return;
			this.reading = false;
			const frame = serverFrameOf(value);
			if (frame) this.onFrame(frame);
			while (!this.reading && this.inbox.length > 0) this.take(this.inbox.shift());
		};
		reader(text).then(deliver, () => {
			if (this.socket === socket) deliver(parseJson(text));
		});
	}

	private onFrame(frame: ServerFrame): void {
		switch (frame.t) {
			case 'resolve':
			case 'reject': {
				const call = this.calls.get(frame.id);
				if (!call) return;
				this.calls.delete(frame.id);
				if (frame.t === 'resolve') call.resolve(frame.value ?? null);
				else call.reject(rejectionFor(call.cmd, frame.error));
				return;
			}
			case 'event':
				this.dispatchEvent(frame.event, frame.payload ?? null);
				return;
			case 'channel': {
				const channel = this.channels.get(frame.channel);
				if (!channel) return;
				if (frame.end) channel.end(frame.index);
				else channel.push(frame.index, frame.payload ?? null, true);
				return;
			}
		}
	}

	private dispatchEvent(name: string, payload: unknown): void {
		const handlers: [number, EventHandler][] = [...(this.listeners.get(name) ?? [])];
		for (const [id, entry] of this.prefixListeners)
			if (name.startsWith(entry.prefix)) handlers.push([id, entry.handler]);
		for (const [id, handler] of handlers) {
			try {
				handler({ event: name, id, payload });
			} catch (error) {
				this.options.reportError(error);
			}
		}
	}

	private setState(state: ConnectionState): void {
		if (state === this.stateValue) return;
		this.stateValue = state;
		for (const fn of this.stateWatchers) fn(state);
	}
}
