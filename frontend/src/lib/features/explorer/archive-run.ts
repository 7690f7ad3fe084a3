// One archive run on the host at a time: its entry in the transfer list, the counting of its
// output, its cancel, and its end. Folder and names go to the host as their exact bytes when the
// listing gave any (a name need not be UTF-8), and what the host writes comes back the same way.
import * as sftp from '$lib/api/sftp';
import { OutputCounter, archiveOperationId, archivePercent, type FormatOffer } from './archive-rules';
import type { RemotePath } from './remote-path';
import { takenNameOf } from './taken-names';
import { transfers } from './transfers.svelte';

export interface ArchiveRequest {
	connectionId: string;
	/** The folder that holds the entry; what the run writes goes there too. */
	directory: RemotePath;
	/** The entry to pack (compress) or the archive's file name (extract). */
	name: string;
	/** The name's exact bytes, when the listing gave them. */
	nameBytes?: number[];
	/** The format of a compress; absent for an extract. */
	offer?: FormatOffer;
	/** What to do when the archive (compress) or the folder (extract) to be made exists: a run
	 * that would write over it without leave rejects with its name (see `TakenNames`). */
	onExists?: sftp.OnExists;
}

/** A name the host wrote: its text and, when it came from the host, its exact bytes. */
export interface ProducedName {
	text: string;
	bytes?: number[];
}

export interface ArchiveOutcome {
	kind: 'done' | 'cancelled' | 'failed';
	produced: ProducedName;
	tool: string;
	error?: string;
}

const encoder = new TextEncoder();

/** Bytes of a reply or event; absent when the host sent none (an older back end). */
const given = (bytes: number[] | null | undefined) => (bytes && bytes.length > 0 ? bytes : undefined);

export class ArchiveRunner {
	running = false;

	/** Runs the request; `onCancelled` is told the removed name when the user cancels. A taken
	 * name rejects (nothing was run), the other failures answer 'failed'. */
	async run(request: ArchiveRequest, onCancelled: (produced: ProducedName) => void): Promise<ArchiveOutcome> {
		const id = archiveOperationId();
		const extract = request.offer === undefined;
		const suffix = extract ? '' : `.${request.offer!.extension}`;
		const archiveName = `${request.name}${suffix}`;
		const archiveNameBytes = request.nameBytes ? [...request.nameBytes, ...encoder.encode(suffix)] : undefined;
		const directoryBytes = request.directory.bytes;
		let produced: ProducedName = { text: archiveName, bytes: archiveNameBytes };
		let cancelled = false;
		const counter = new OutputCounter();
		this.running = true;
		transfers.add({ id, filename: archiveName, status: 'archiving', filesDone: 0, filesTotal: null });
		const cancel = async () => {
			if (cancelled) return;
			cancelled = true;
			try {
				await sftp.archiveCancel(
					request.connectionId,
					id,
					request.directory.text,
					produced.text,
					extract,
					directoryBytes,
					produced.bytes
				);
				onCancelled(produced);
			} finally {
				transfers.remove(id);
			}
		};
		const stop = sftp.followArchive(id, {
			total: (total) => {
				if (total.produced) produced = { text: total.produced, bytes: given(total.producedBytes) };
				counter.tool = total.measurable ? total.tool : null;
				// Cancel only once the back end has named what it writes: the name asked for may
				// belong to an existing file that a free name was chosen beside.
				transfers.update(id, {
					filename: produced.text,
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
		const bytes: sftp.ArchiveBytes = {
			...(directoryBytes ? { directoryBytes } : {}),
			...(request.nameBytes ? { entriesBytes: [request.nameBytes] } : {}),
			...(extract && request.nameBytes ? { archiveNameBytes: request.nameBytes } : {}),
			...(!extract && archiveNameBytes ? { archiveNameBytes } : {})
		};
		try {
			const started = extract
				? sftp.archiveExtract(request.connectionId, request.directory.text, request.name, id, bytes, request.onExists)
				: sftp.archiveCreate(
						request.connectionId,
						request.directory.text,
						[request.name],
						archiveName,
						request.offer!.format,
						id,
						bytes,
						request.onExists
					);
			const result = await started;
			const done = { text: result.produced, bytes: given(result.producedBytes) };
			transfers.update(id, { status: 'completed', percent: 100, filename: done.text, cancel: undefined });
			return { kind: 'done', produced: done, tool: result.tool };
		} catch (error) {
			if (takenNameOf(error) !== null) {
				// Nothing ran: the caller asks the user and runs it again with the answer.
				transfers.remove(id);
				throw error;
			}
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
