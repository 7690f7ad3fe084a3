// A fake WebSocket and a client wired to it, so tests can play the back end's side of /ipc.
import { IpcClient, type ClientOptions, type SocketLike } from '$lib/ipc/client';

export class FakeSocket implements SocketLike {
	binaryType = 'blob';
	onopen: ((ev: unknown) => void) | null = null;
	onclose: ((ev: unknown) => void) | null = null;
	onerror: ((ev: unknown) => void) | null = null;
	onmessage: ((ev: { data: unknown }) => void) | null = null;
	readonly sent: Record<string, unknown>[] = [];
	closed = false;

	constructor(readonly url: string) {}

	send(data: string): void {
		if (this.closed) throw new Error('socket closed');
		this.sent.push(JSON.parse(data));
	}

	close(): void {
		this.closed = true;
	}

	/** The back end accepts the connection. */
	open(): void {
		this.onopen?.({});
	}

	/** The connection drops; a close frame's code and reason when the back end sent one. */
	drop(code = 1006, reason = ''): void {
		this.closed = true;
		this.onclose?.({ code, reason });
	}

	receive(frame: unknown): void {
		this.onmessage?.({
			data: typeof frame === 'string' || frame instanceof ArrayBuffer ? frame : JSON.stringify(frame)
		});
	}

	lastInvoke(): { id: number; cmd: string; args: Record<string, unknown> } {
		return this.sent[this.sent.length - 1] as { id: number; cmd: string; args: Record<string, unknown> };
	}

	/** One argument of every `cmd` invoke sent so far, in order. */
	sentArgument(cmd: string, name: string): unknown[] {
		return this.sent.filter((f) => f.cmd === cmd).map((f) => (f.args as Record<string, unknown>)[name]);
	}
}

export interface Harness {
	client: IpcClient;
	sockets: FakeSocket[];
	timers: { fn: () => void; ms: number }[];
	errors: unknown[];
	/** Runs the pending reconnect timer. */
	fireTimer(): void;
	socket(): FakeSocket;
}

export function createHarness(options: Partial<ClientOptions> = {}): Harness {
	const sockets: FakeSocket[] = [];
	const timers: { fn: () => void; ms: number }[] = [];
	const errors: unknown[] = [];
	const client = new IpcClient({
		url: 'ws://127.0.0.1:9/ipc?window=main',
		createSocket: (url) => {
			const socket = new FakeSocket(url);
			sockets.push(socket);
			return socket;
		},
		setTimer: (fn, ms) => {
			const entry = { fn, ms };
			timers.push(entry);
			return entry;
		},
		clearTimer: (handle) => {
			const at = timers.indexOf(handle as { fn: () => void; ms: number });
			if (at >= 0) timers.splice(at, 1);
		},
		reportError: (error) => errors.push(error),
		...options
	});
	return {
		client,
		sockets,
		timers,
		errors,
		fireTimer: () => timers.shift()?.fn(),
		socket: () => sockets[sockets.length - 1]
	};
}

/** Lets pending promise callbacks run. */
export const flush = () => new Promise((resolve) => setTimeout(resolve, 0));
