// Runs one transfer through its events: the transfer list shows it when asked to, and the promise
// settles when the back end reports the end.
import { followTransfer } from '$lib/api/sftp';
import { transfers, type TransferStatus } from './transfers.svelte';

export interface TrackOptions {
	filename: string;
	status: Extract<TransferStatus, 'uploading' | 'downloading'>;
	/** The error shown when the back end gives no text. */
	fallbackError: string;
	/** Whether the transfer list shows it. */
	visible?: boolean;
}

/** Starts a transfer with `start` (which answers its id) and follows it to its end. */
export async function runTransfer(start: () => Promise<string>, options: TrackOptions): Promise<void> {
	const id = await start();
	// No await between the answer and the subscriptions: the first events may follow at once.
	const visible = options.visible ?? true;
	if (visible) transfers.add({ id, filename: options.filename, status: options.status });
	let stop = () => {};
	try {
		await new Promise<void>((resolve, reject) => {
			stop = followTransfer(id, {
				progress: (p) => {
					if (visible) {
						transfers.update(id, {
							bytesTransferred: p.bytesTransferred,
							totalBytes: p.totalBytes,
							percent: p.percent
						});
					}
				},
				complete: () => {
					if (visible) transfers.update(id, { status: 'completed', percent: 100 });
					resolve();
				},
				error: (message) => {
					const text = message ?? options.fallbackError;
					if (visible) transfers.update(id, { status: 'error', error: text });
					reject(new Error(text));
				}
			});
		});
	} finally {
		stop();
	}
}
