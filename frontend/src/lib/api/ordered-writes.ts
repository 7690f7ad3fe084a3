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
	/** The write this piece is part of, when it was split. */
	group?: Group;
}

interface Group {
	total: number;
	written: number;
	failed: boolean;
}

interface Stream {
	busy: boolean;
	waiting: Piece[];
	joinLimit: number;
}

/** A write that stopped part-way: `written` of its `total` bytes reached the program. */
export class PartialWriteError extends Error {
	constructor(
		readonly written: number,
		readonly total: number,
		readonly cause: unknown
	) {
		super(`${written} of ${total} bytes written: ${cause instanceof Error ? cause.message : String(cause)}`);
		this.name = 'PartialWriteError';
	}
}

/** The bytes a failed call wrote before it stopped, when its error says so ("… (N of M bytes written)"). */
export function writtenBefore(error: unknown): number {
	const text = error instanceof Error ? error.message : typeof error === 'string' ? error : '';
	const found = /\((\d+) of \d+ bytes written\)/.exec(text);
	return found ? Number(found[1]) : 0;
}

/**
 * Sends `bytes` to the stream `key` like writeInOrder, but as calls of at most `piece` bytes, so
 * that one large write (a paste) does not hold the back end for the whole of it and other streams'
 * writes go between its calls. When a call fails, the rest of this write is not sent, and the
 * write rejects with a PartialWriteError saying how much of it was written.
 */
export function writeInPieces(
	key: string,
	bytes: number[],
	send: (bytes: number[]) => Promise<unknown>,
	piece: number
): Promise<void> {
	if (bytes.length <= piece) return writeInOrder(key, bytes, send, piece);
	const group: Group = { total: bytes.length, written: 0, failed: false };
	const parts: Promise<void>[] = [];
	for (let at = 0; at < bytes.length; at += piece)
		parts.push(enqueue(key, bytes.slice(at, at + piece), send, piece, group));
	return Promise.all(parts).then(() => undefined);
}

const streams = new Map<string, Stream>();

/** Sends `bytes` to the stream `key` after everything given before it; settles when it was written. */
export function writeInOrder(
	key: string,
	bytes: number[],
	send: (bytes: number[]) => Promise<unknown>,
	joinLimit = JOIN_LIMIT
): Promise<void> {
	return enqueue(key, bytes, send, joinLimit);
}

function enqueue(
	key: string,
	bytes: number[],
	send: (bytes: number[]) => Promise<unknown>,
	joinLimit: number,
	group?: Group
): Promise<void> {
	let stream = streams.get(key);
	if (!stream) {
		stream = { busy: false, waiting: [], joinLimit };
		streams.set(key, stream);
	}
	const entered = stream;
	return new Promise<void>((resolve, reject) => {
		entered.waiting.push({ bytes, waiter: { resolve, reject }, group });
		if (!entered.busy) void drain(key, entered, send);
	});
}

async function drain(key: string, stream: Stream, send: (bytes: number[]) => Promise<unknown>): Promise<void> {
	stream.busy = true;
	while (stream.waiting.length > 0) {
		// The rest of a write whose earlier call failed is dropped: it said how far it got.
		const head = stream.waiting[0];
		if (head.group?.failed) {
			stream.waiting.shift();
			head.waiter.resolve();
			continue;
		}
		const batch = takeBatch(stream.waiting, stream.joinLimit);
		const joined = batch.length === 1 ? batch[0].bytes : batch.flatMap((piece) => piece.bytes);
		try {
			await send(joined);
			for (const piece of batch) {
				if (piece.group) piece.group.written += piece.bytes.length;
				piece.waiter.resolve();
			}
		} catch (error) {
			for (const piece of batch) {
				const group = piece.group;
				if (!group) piece.waiter.reject(error);
				else if (!group.failed) {
					group.failed = true;
					piece.waiter.reject(new PartialWriteError(group.written + writtenBefore(error), group.total, error));
				} else piece.waiter.resolve();
			}
		}
	}
	stream.busy = false;
	streams.delete(key);
}

function takeBatch(waiting: Piece[], joinLimit: number): Piece[] {
	let size = waiting[0].bytes.length;
	let count = 1;
	while (count < waiting.length && !waiting[count].group?.failed && size + waiting[count].bytes.length <= joinLimit) {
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
