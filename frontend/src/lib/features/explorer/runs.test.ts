// Transfers and archive runs against a played back end: the command frames, the events, the list.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setIpcClient } from '$lib/ipc';
import { createHarness, flush, type Harness } from '$lib/testing/fake-socket';
import { ArchiveRunner } from './archive-run';
import { runTransfer } from './track';
import { transfers } from './transfers.svelte';
import * as sftp from '$lib/api/sftp';

let harness: Harness;

beforeEach(() => {
	harness = createHarness();
	setIpcClient(harness.client);
	harness.client.start();
	harness.socket().open();
	transfers.entries = [];
});
afterEach(() => setIpcClient(null));

const invokes = () =>
	harness.socket().sent.filter((f) => f.t === 'invoke') as { id: number; cmd: string; args: Record<string, unknown> }[];
const lastCall = (cmd: string) =>
	invokes()
		.filter((f) => f.cmd === cmd)
		.at(-1)!;
const resolve = (cmd: string, value: unknown) =>
	harness.socket().receive({ t: 'resolve', id: lastCall(cmd).id, value });
const reject = (cmd: string, error: string) => harness.socket().receive({ t: 'reject', id: lastCall(cmd).id, error });
const event = (name: string, payload: unknown) => harness.socket().receive({ t: 'event', event: name, payload });

describe('a transfer followed through its events', () => {
	it('catches the events that follow the answer at once, and completes its entry', async () => {
		const done = runTransfer(() => sftp.download('c1', '/srv/a b.bin', '/tmp/a b.bin'), {
			filename: 'a b.bin',
			status: 'downloading',
			fallbackError: 'Download failed'
		});
		await flush();
		expect(lastCall('sftp_download').args).toEqual({
			connectionId: 'c1',
			remotePath: '/srv/a b.bin',
			localPath: '/tmp/a b.bin',
			onExists: 'ask'
		});
		resolve('sftp_download', 't1');
		await flush();
		event('transfer-progress-t1', {
			id: 't1',
			filename: 'a b.bin',
			bytesTransferred: 98304,
			totalBytes: 100000,
			percent: 98.304
		});
		expect(transfers.find('t1')).toMatchObject({ status: 'downloading', bytesTransferred: 98304, totalBytes: 100000 });
		// Events of another transfer do not touch this one.
		event('transfer-complete-t2', null);
		expect(transfers.find('t1')?.status).toBe('downloading');
		event('transfer-complete-t1', null);
		await done;
		expect(transfers.find('t1')).toMatchObject({ status: 'completed', percent: 100 });
	});

	it.each([
		['IO error: Permission denied', 'IO error: Permission denied'],
		[null, 'Upload failed'],
		['', 'Upload failed']
	])('an error event %j fails the entry with %j', async (payload, text) => {
		const done = runTransfer(() => sftp.upload('c1', '/home/me/x', '/srv/x'), {
			filename: 'x',
			status: 'uploading',
			fallbackError: 'Upload failed'
		});
		await flush();
		resolve('sftp_upload', 't9');
		await flush();
		event('transfer-error-t9', payload);
		await expect(done).rejects.toThrow(text);
		expect(transfers.find('t9')).toMatchObject({ status: 'error', error: text });
	});

	it('a transfer the back end refuses to start adds no entry', async () => {
		const done = runTransfer(() => sftp.download('gone', '/a', '/b'), {
			filename: 'a',
			status: 'downloading',
			fallbackError: 'Download failed'
		});
		await flush();
		reject('sftp_download', 'Connection not found: gone');
		await expect(done).rejects.toThrow('Connection not found: gone');
		expect(transfers.entries).toHaveLength(0);
	});

	it('a hidden transfer settles without an entry', async () => {
		const done = runTransfer(() => sftp.download('c1', '/a', '/b'), {
			filename: 'a',
			status: 'downloading',
			fallbackError: 'Download failed',
			visible: false
		});
		await flush();
		resolve('sftp_download', 't3');
		await flush();
		event('transfer-complete-t3', null);
		await done;
		expect(transfers.entries).toHaveLength(0);
	});
});

describe('an archive run', () => {
	it('counts files against the total and cancels with the name the back end chose', async () => {
		const runner = new ArchiveRunner();
		const removed: string[] = [];
		const outcome = runner.run(
			{
				connectionId: 'c1',
				directory: { text: '/srv' },
				name: 'photos',
				offer: { format: 'tarGz', extension: 'tar.gz' }
			},
			(name) => removed.push(name.text)
		);
		await flush();
		const call = lastCall('sftp_archive_create');
		const id = call.args.operationId as string;
		expect(id).toMatch(/^archive-\d+-[0-9a-z]{6}$/);
		expect(call.args).toMatchObject({
			connectionId: 'c1',
			directory: '/srv',
			entries: ['photos'],
			archiveName: 'photos.tar.gz',
			format: 'tarGz'
		});
		expect(runner.running).toBe(true);
		// No cancel before the back end names what it writes.
		expect(transfers.find(id)).toMatchObject({ status: 'archiving', filename: 'photos.tar.gz', filesTotal: null });
		expect(transfers.find(id)?.cancel).toBeUndefined();

		event(`archive-total-${id}`, {
			operationId: id,
			total: 4,
			tool: 'tar',
			measurable: true,
			produced: 'photos-1.tar.gz'
		});
		event(`archive-output-${id}`, { run_id: id, stream: 'stdout', data: './photos/a\r\n./photos/b\r\n./pho' });
		expect(transfers.find(id)).toMatchObject({ filename: 'photos-1.tar.gz', filesTotal: 4, filesDone: 2, percent: 50 });
		event(`archive-output-${id}`, { run_id: id, stream: 'stdout', data: 'tos/c\r\n./photos/d\r\n' });
		expect(transfers.find(id)).toMatchObject({ filesDone: 4, percent: 99 });

		transfers.find(id)!.cancel!();
		await flush();
		expect(lastCall('sftp_archive_cancel').args).toEqual({
			connectionId: 'c1',
			operationId: id,
			directory: '/srv',
			produced: 'photos-1.tar.gz',
			isDirectory: false
		});
		resolve('sftp_archive_cancel', null);
		reject('sftp_archive_create', 'tar failed (exit -1)');
		expect(await outcome).toMatchObject({ kind: 'cancelled', produced: { text: 'photos-1.tar.gz' } });
		expect(removed).toEqual(['photos-1.tar.gz']);
		expect(transfers.find(id)).toBeUndefined();
		expect(runner.running).toBe(false);
	});

	it('an extract that fails keeps its entry with the error', async () => {
		const runner = new ArchiveRunner();
		const outcome = runner.run({ connectionId: 'c1', directory: { text: '/srv' }, name: 'x.zip' }, () => {});
		await flush();
		const call = lastCall('sftp_archive_extract');
		expect(call.args).toMatchObject({ connectionId: 'c1', directory: '/srv', archiveName: 'x.zip' });
		const id = call.args.operationId as string;
		event(`archive-total-${id}`, { operationId: id, total: 0, tool: 'python3', measurable: true, produced: 'x' });
		expect(transfers.find(id)).toMatchObject({ filesTotal: null });
		reject('sftp_archive_extract', 'python3 failed (exit 1)');
		expect(await outcome).toMatchObject({ kind: 'failed', error: 'python3 failed (exit 1)' });
		expect(transfers.find(id)).toMatchObject({ status: 'error', error: 'python3 failed (exit 1)' });
	});

	it('sends a latin-1 folder and name as their bytes, and cancels by the bytes the back end named', async () => {
		const runner = new ArchiveRunner();
		const folder = [...new TextEncoder().encode('/srv/'), 0xe9];
		const name = [0x64, 0xef, 0x72];
		const removed: (number[] | undefined)[] = [];
		const outcome = runner.run(
			{
				connectionId: 'c1',
				directory: { text: '/srv/\uFFFD', bytes: folder },
				name: 'd\uFFFDr',
				nameBytes: name,
				offer: { format: 'tarGz', extension: 'tar.gz' }
			},
			(produced) => removed.push(produced.bytes)
		);
		await flush();
		const call = lastCall('sftp_archive_create');
		const id = call.args.operationId as string;
		const archiveBytes = [...name, ...new TextEncoder().encode('.tar.gz')];
		expect(call.args).toMatchObject({
			directory: '/srv/\uFFFD',
			entries: ['d\uFFFDr'],
			archiveName: 'd\uFFFDr.tar.gz',
			directoryBytes: folder,
			entriesBytes: [name],
			archiveNameBytes: archiveBytes
		});
		const chosen = [...name, ...new TextEncoder().encode('-1.tar.gz')];
		event(`archive-total-${id}`, {
			operationId: id,
			total: 1,
			tool: 'tar',
			measurable: true,
			produced: 'd\uFFFDr-1.tar.gz',
			producedBytes: chosen
		});
		transfers.find(id)!.cancel!();
		await flush();
		expect(lastCall('sftp_archive_cancel').args).toEqual({
			connectionId: 'c1',
			operationId: id,
			directory: '/srv/\uFFFD',
			produced: 'd\uFFFDr-1.tar.gz',
			isDirectory: false,
			directoryBytes: folder,
			producedBytes: chosen
		});
		resolve('sftp_archive_cancel', null);
		reject('sftp_archive_create', 'tar failed (exit -1)');
		expect(await outcome).toMatchObject({ kind: 'cancelled', produced: { bytes: chosen } });
		expect(removed).toEqual([chosen]);

		const unpack = runner.run(
			{
				connectionId: 'c1',
				directory: { text: '/srv/\uFFFD', bytes: folder },
				name: 'a.zip',
				nameBytes: [0xe0, 0x2e, 0x7a, 0x69, 0x70]
			},
			() => {}
		);
		await flush();
		expect(lastCall('sftp_archive_extract').args).toMatchObject({
			directoryBytes: folder,
			archiveNameBytes: [0xe0, 0x2e, 0x7a, 0x69, 0x70]
		});
		expect(lastCall('sftp_archive_extract').args.entriesBytes).toBeUndefined();
		resolve('sftp_archive_extract', { tool: 'unzip', produced: '\uFFFD', producedBytes: [0xe0] });
		expect(await unpack).toMatchObject({ kind: 'done', produced: { text: '\uFFFD', bytes: [0xe0] }, tool: 'unzip' });
	});
});
