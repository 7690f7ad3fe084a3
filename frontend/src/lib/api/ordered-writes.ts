// Input to one byte stream (a terminal's program, a remote shell) goes out one call at a time, in
// the order it was typed. The back end runs calls side by side, so two writes in flight at once
// could reach the program swapped; what is typed while a write is on its way joins the next call.

/** Bytes joined into one call at most (a larger piece still goes alone, never split). */
const JOIN_LIMIT = 64 * 1024;

interface Waiter {
	resolve: () => void;
	reject: (error: unknown) => void;
}

interface Piece {
	bytes: number[];
	waiter: Waiter;
}

interface Stream {
	busy: boolean;
	waiting: Piece[];
}

const streams = new Map<string, Stream>();

/** Sends `bytes` to the stream `key` after everything given before it; settles when it was written. */
export function writeInOrder(key: string, bytes: number[], send: (bytes: number[]) => Promise<unknown>): Promise<void> {
	let stream = streams.get(key);
	if (!stream) {
		stream = { busy: false, waiting: [] };
		streams.set(key, stream);
	}
	const entered = stream;
	return new Promise<void>((resolve, reject) => {
		entered.waiting.push({ bytes, waiter: { resolve, reject } });
		if (!entered.busy) void drain(key, entered, send);
	});
}

async function drain(key: string, stream: Stream, send: (bytes: number[]) => Promise<unknown>): Promise<void> {
	stream.busy = true;
	while (stream.waiting.length > 0) {
		const batch = takeBatch(stream.waiting);
		const joined = batch.length === 1 ? batch[0].bytes : batch.flatMap((piece) => piece.bytes);
		try {
			await send(joined);
			for (const piece of batch) piece.waiter.resolve();
		} catch (error) {
			for (const piece of batch) piece.waiter.reject(error);
		}
	}
	stream.busy = false;
	streams.delete(key);
}

function takeBatch(waiting: Piece[]): Piece[] {
	let size = waiting[0].bytes.length;
	let count = 1;
	while (count < waiting.length && size + waiting[count].bytes.length <= JOIN_LIMIT) {
		size += waiting[count].bytes.length;
		count += 1;
	}
	return waiting.splice(0, count);
}

const chains = new Map<string, Promise<void>>();

/**
 * Starts `start` once every call given before it under `key` has settled, and answers its answer:
 * input events of one remote desktop (keys, buttons, moves) reach the session in the order they
 * happened, each its own call.
 */
export function callInOrder<T>(key: string, start: () => Promise<T>): Promise<T> {
	const before = chains.get(key);
	// Nothing in flight: the call goes out at once, as a plain call would.
	const result = before ? before.then(start) : start();
	const settled = result.then(
		() => undefined,
		() => undefined
	);
	chains.set(key, settled);
	void settled.then(() => {
		if (chains.get(key) === settled) chains.delete(key);
	});
	return result;
}
