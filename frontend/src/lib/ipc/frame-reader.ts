// The page's side of the frame worker (frame-worker.ts): `read` hands a large text frame to it and
// answers the parsed value once its last piece is in, or undefined when the text is not JSON. Each
// piece arrives as a message of its own, so the page's thread is free between pieces. A worker that
// fails (it could not be started, say) rejects what it was reading and is not used again; the
// caller then parses on the page's thread.
import { Assembly, type PieceMessage } from './frame-pieces';

/** Reads one large text frame; the value, or undefined for a text that is not JSON. */
export type LargeFrameReader = (text: string) => Promise<unknown>;

/** Text frames from this many characters on are read by the worker. */
export const LARGE_FRAME_CHARS = 1 << 20;

interface Reading {
	assembly: Assembly;
	begun: boolean;
	resolve: (value: unknown) => void;
	reject: (error: Error) => void;
}

export class FrameReader {
	private worker: Worker | null = null;
	private broken = false;
	private nextId = 1;
	private readonly readings = new Map<number, Reading>();

	constructor(private readonly start: () => Worker) {}

	readonly read: LargeFrameReader = (text) =>
		new Promise((resolve, reject) => {
			const worker = this.ready();
			if (!worker) {
				reject(new Error('The frame worker is not available'));
				return;
			}
			const id = this.nextId++;
			this.readings.set(id, { assembly: new Assembly(), begun: false, resolve, reject });
			worker.postMessage({ id, text });
		});

	private ready(): Worker | null {
		if (this.broken) return null;
		if (this.worker) return this.worker;
		try {
			const worker = this.start();
			worker.onmessage = (event: MessageEvent<PieceMessage>) => this.onMessage(event.data);
			worker.onerror = () => this.fail();
			this.worker = worker;
			return worker;
		} catch {
			this.broken = true;
			return null;
		}
	}

	private onMessage(message: PieceMessage): void {
		const reading = this.readings.get(message.id);
		if (!reading) return;
		let ok = true;
		if ('failed' in message) {
			this.readings.delete(message.id);
			reading.resolve(undefined);
			return;
		}
		if ('skeleton' in message) {
			ok = reading.assembly.begin(message.skeleton, message.paths);
			reading.begun = true;
		} else if ('piece' in message) {
			ok = reading.begun && reading.assembly.add(message.piece, message.items);
		} else if ('done' in message) {
			this.readings.delete(message.id);
			if (reading.begun) reading.resolve(reading.assembly.result);
			else reading.reject(new Error('The frame worker sent no value'));
			return;
		}
		if (!ok) {
			this.readings.delete(message.id);
			reading.reject(new Error('The frame worker sent a broken piece'));
		}
	}

	private fail(): void {
		this.broken = true;
		this.worker?.terminate();
		this.worker = null;
		for (const reading of this.readings.values()) reading.reject(new Error('The frame worker failed'));
		this.readings.clear();
	}
}

/** The page's reader of large frames; none where workers are not available (tests under Node). */
export function pageFrameReader(): LargeFrameReader | null {
	if (typeof Worker === 'undefined') return null;
	return new FrameReader(() => new Worker(new URL('./frame-worker.ts', import.meta.url), { type: 'module' })).read;
}
