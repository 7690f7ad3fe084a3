// One archive run on the host at a time: its entry in the transfer list, the counting of its
// output, its cancel, and its end.
import * as sftp from '$lib/api/sftp';
import { OutputCounter, archiveOperationId, archivePercent, type FormatOffer } from './archive-rules';
import { transfers } from './transfers.svelte';

export interface ArchiveRequest {
	connectionId: string;
	directory: string;
	/** The entry to pack (compress) or the archive's file name (extract). */
	name: string;
	/** The format of a compress; absent for an extract. */
	offer?: FormatOffer;
}

export interface ArchiveOutcome {
	kind: 'done' | 'cancelled' | 'failed';
	produced: string;
	tool: string;
	error?: string;
}

export class ArchiveRunner {
	running = false;

	/** Runs the request; `onCancelled` is told the removed name when the user cancels. */
	async run(request: ArchiveRequest, onCancelled: (produced: string) => void): Promise<ArchiveOutcome> {
		const id = archiveOperationId();
		const extract = request.offer === undefined;
		const archiveName = extract ? request.name : `${request.name}.${request.offer!.extension}`;
		let produced = archiveName;
		let cancelled = false;
		const counter = new OutputCounter();
		this.running = true;
		transfers.add({ id, filename: archiveName, status: 'archiving', filesDone: 0, filesTotal: null });
		const cancel = async () => {
			if (cancelled) return;
			cancelled = true;
			try {
				await sftp.archiveCancel(request.connectionId, id, request.directory, produced, extract);
				onCancelled(produced);
			} finally {
				transfers.remove(id);
			}
		};
		const stop = sftp.followArchive(id, {
			total: (total) => {
				produced = total.produced || produced;
				counter.tool = total.measurable ? total.tool : null;
				// Cancel only once the back end has named what it writes: the name asked for may
				// belong to an existing file that a free name was chosen beside.
				transfers.update(id, {
					filename: produced,
					filesTotal: total.measurable && total.total > 0 ? total.total : null,
					cancel: () => void cancel()
				});
			},
			output: (data) => {
				const done = counter.push(data);
				const entry = transfers.find(id);
				if (entry?.filesTotal)
					transfers.update(id, { filesDone: done, percent: archivePercent(done, entry.filesTotal) });
			}
		});
		try {
			const started = extract
				? sftp.archiveExtract(request.connectionId, request.directory, request.name, id)
				: sftp.archiveCreate(
						request.connectionId,
						request.directory,
						[request.name],
						archiveName,
						request.offer!.format,
						id
					);
			const result = await started;
			transfers.update(id, { status: 'completed', percent: 100, filename: result.produced, cancel: undefined });
			return { kind: 'done', produced: result.produced, tool: result.tool };
		} catch (error) {
			const text = error instanceof Error ? error.message : String(error);
			if (cancelled) {
				transfers.remove(id);
				return { kind: 'cancelled', produced, tool: counter.tool ?? '' };
			}
			transfers.update(id, { status: 'error', error: text, cancel: undefined });
			return { kind: 'failed', produced, tool: counter.tool ?? '', error: text };
		} finally {
			stop();
			this.running = false;
		}
	}
}
