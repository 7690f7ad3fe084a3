// Files dropped on the window (local paths, or files the page holds) go up one after the other
// into the folder shown; one batch at a time.
import { joinRemote } from './explorer-rules';

export interface DropSteps<T> {
	/** The file name an item gets in the folder. */
	nameOf: (item: T) => string;
	/** Uploads one item to a remote path; rejects with the failure. */
	upload: (item: T, remotePath: string, name: string) => Promise<void>;
	failed: (error: unknown) => void;
	/** Runs once after the batch (the folder is listed again). */
	finished: () => Promise<void> | void;
}

export class DropUploader {
	private running = false;

	/** Uploads `items` into `folder`; false (nothing done) while another batch runs. */
	async run<T>(items: readonly T[], folder: string, steps: DropSteps<T>): Promise<boolean> {
		if (this.running) return false;
		this.running = true;
		try {
			for (const item of items) {
				const name = steps.nameOf(item);
				try {
					await steps.upload(item, joinRemote(folder, name), name);
				} catch (error) {
					steps.failed(error);
				}
			}
		} finally {
			this.running = false;
		}
		await steps.finished();
		return true;
	}
}
