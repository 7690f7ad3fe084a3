import { describe, expect, it } from 'vitest';
import { orderTransfers, progressText, type TransferEntry } from './transfers.svelte';

const entry = (id: string, change: Partial<TransferEntry>): TransferEntry => ({
	id,
	filename: id,
	bytesTransferred: 0,
	totalBytes: 0,
	percent: 0,
	status: 'downloading',
	error: null,
	...change
});

const words = { working: 'Working…', files: (d: number, t: number) => `${d} of ${t} files` };

describe('transfer list', () => {
	it('lists running transfers before the others, each in the order added', () => {
		const list = [
			entry('done', { status: 'completed' }),
			entry('up', { status: 'uploading' }),
			entry('bad', { status: 'error' }),
			entry('arch', { status: 'archiving' }),
			entry('down', { status: 'downloading' })
		];
		expect(orderTransfers(list).map((e) => e.id)).toEqual(['up', 'arch', 'down', 'done', 'bad']);
	});

	it.each([
		[{ bytesTransferred: 1_572_864, totalBytes: 10_485_760 }, '1.5 / 10.0 MB'],
		[{ bytesTransferred: 0, totalBytes: 34 }, '0 / 34 B'],
		[{ bytesTransferred: 34, totalBytes: 34 }, '34 / 34 B'],
		[{ bytesTransferred: 512, totalBytes: 1023 }, '512 / 1023 B'],
		[{ bytesTransferred: 512, totalBytes: 1024 }, '0.5 / 1.0 KB'],
		[{ bytesTransferred: 200_000, totalBytes: 200_000 }, '195.3 / 195.3 KB'],
		[{ bytesTransferred: 1_073_741_824, totalBytes: 3_221_225_472 }, '1.0 / 3.0 GB'],
		[{ bytesTransferred: 0, totalBytes: 0, percent: 100 }, '100%'],
		[{ status: 'archiving' as const, filesTotal: null }, 'Working…'],
		[{ status: 'archiving' as const, filesTotal: 40, filesDone: 7 }, '7 of 40 files']
	])('shows %j as %s', (change, text) => expect(progressText(entry('x', change), words)).toBe(text));
});
