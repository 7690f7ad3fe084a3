// Remote files fetched ahead into the temporary folder so that a drag out of the window can hand
// the system a local file at once.
import * as sftp from '$lib/api/sftp';
import { join, tempDir } from '$lib/shell/path';
import { DRAG_LIMIT, DRAG_VISIBLE_FETCH, dragFileName, dragFolderParts, type RemoteEntry } from './explorer-rules';
import { runTransfer } from './track';

type FetchState = { state: 'fetching' } | { state: 'ready'; localPath: string } | { state: 'failed'; error: string };

export interface FetchWords {
	ready: (name: string) => void;
	failed: (error: string) => void;
	fallbackError: string;
}

export class DragFetcher {
	private readonly fetches = new Map<string, FetchState>();

	private key(connectionId: string, path: string): string {
		return `${connectionId} ${path}`;
	}

	/** Where the file is fetched to: temp/quorv-drag/<hash>/<safe name>. */
	async localPath(connectionId: string, entry: RemoteEntry): Promise<string> {
		const base = await tempDir();
		return join(base, ...dragFolderParts(connectionId, entry.path), dragFileName(entry.name));
	}

	/** Starts the fetch of `entry` once; folders and files above the limit are never fetched. */
	prefetch(connectionId: string, entry: RemoteEntry, words: FetchWords): void {
		if (entry.isDirectory || entry.size > DRAG_LIMIT) return;
		const key = this.key(connectionId, entry.path);
		if (this.fetches.has(key)) return;
		this.fetches.set(key, { state: 'fetching' });
		const visible = entry.size > DRAG_VISIBLE_FETCH;
		void (async () => {
			try {
				const localPath = await this.localPath(connectionId, entry);
				// The drag folder is the explorer's own: a copy left there by an earlier fetch is
				// replaced. The program the file is dropped on asks about names taken where it goes.
				await runTransfer(() => sftp.download(connectionId, entry.path, localPath, undefined, 'replace'), {
					filename: entry.name,
					status: 'downloading',
					fallbackError: words.fallbackError,
					visible
				});
				this.fetches.set(key, { state: 'ready', localPath });
				if (visible) words.ready(entry.name);
			} catch (error) {
				const text = error instanceof Error ? error.message : String(error);
				// A failed fetch may be tried again by the next press.
				this.fetches.delete(key);
				words.failed(text);
			}
		})();
	}

	/** What a drag of `entry` can do now. */
	status(connectionId: string, entry: RemoteEntry): 'too-large' | 'pending' | { localPath: string } {
		if (entry.size > DRAG_LIMIT) return 'too-large';
		const fetched = this.fetches.get(this.key(connectionId, entry.path));
		return fetched?.state === 'ready' ? { localPath: fetched.localPath } : 'pending';
	}
}
