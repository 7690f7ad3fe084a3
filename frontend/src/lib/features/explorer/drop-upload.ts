// Files dropped on the window go up one after the other into the folder shown; one batch at a time.
import { joinRemote, localBaseName } from './explorer-rules';

export interface DropSteps {
	/** Uploads one local file to a remote path; rejects with the failure. */
	upload: (localPath: string, remotePath: string, name: string) => Promise<void>;
	failed: (error: unknown) => void;
	/** Runs once after the batch (the folder is listed again). */
	finished: () => Promise<void> | void;
}

export class DropUploader {
	private running = false;

	/** Uploads `paths` into `folder`; false (nothing done) while another batch runs. */
	async run(paths: readonly string[], folder: string, steps: DropSteps): Promise<boolean> {
		if (this.running) return false;
		this.running = true;
		try {
			for (const local of paths) {
				const name = localBaseName(local);
				try {
					await steps.upload(local, joinRemote(folder, name), name);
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
