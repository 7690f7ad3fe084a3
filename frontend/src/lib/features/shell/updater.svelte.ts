// The update flow of the main window: checking (at start-up and every 45 minutes), downloading
// and installing through the shell's updater with progress, and the relaunch once installed.
// Where the shell has no in-place updater (headless, mobile) the back end's release check
// answers instead, and "installing" means opening the release's page in the browser.
import { errorText } from '$lib/ipc';
import type { DownloadEvent } from '$lib/shell/updater';

export const PERIODIC_CHECK_MS = 2_700_000;

/** An update as the flow sees it: `url` is set when it is a download link, not an in-place install. */
export interface FoundUpdate {
	version: string;
	notes: string;
	url?: string;
	install?: (onEvent: (event: DownloadEvent) => void) => Promise<unknown>;
}

export interface UpdaterDeps {
	/** Resolves with the newer version, null when there is none; rejects with a sentence. */
	check: () => Promise<FoundUpdate | null>;
	openUrl: (url: string) => Promise<unknown>;
	relaunch: () => Promise<unknown>;
	countConnections: () => Promise<number>;
	mobile: boolean;
}

export class UpdaterState {
	updateAvailable = $state(false);
	updateVersion = $state('');
	updateNotes = $state('');
	downloading = $state(false);
	downloadProgress = $state(0);
	installing = $state(false);
	startupBlocking = $state(false);
	downloadAttempts = $state(0);
	error = $state<string | null>(null);
	dismissed = $state(false);
	readyToRelaunch = $state(false);
	relaunchPostponed = $state(false);
	isDownloadLink = $state(false);
	/** The relaunch question is open with this many active connections. */
	relaunchConfirm = $state<number | null>(null);

	private found: FoundUpdate | null = null;
	private timer: ReturnType<typeof setInterval> | null = null;
	private readonly deps: UpdaterDeps;

	constructor(deps: UpdaterDeps) {
		this.deps = deps;
	}

	/** The banner shows while an update waits and nobody dismissed it, unless the dialog is open. */
	get bannerVisible(): boolean {
		return (this.updateAvailable || this.relaunchPostponed) && !this.dismissed && !this.startupBlocking;
	}

	/** The start-up dialog offers to go on without the update after three failed attempts. */
	get canContinueWithout(): boolean {
		return this.downloadAttempts >= 3 && this.error !== null;
	}

	/** Asks for a newer version; true when one was found. */
	async check(): Promise<boolean> {
		this.error = null;
		try {
			const found = await this.deps.check();
			this.found = found;
			this.updateAvailable = found !== null;
			this.updateVersion = found?.version ?? '';
			this.updateNotes = found?.notes ?? '';
			this.isDownloadLink = found !== null && found.url !== undefined && !found.install;
			return found !== null;
		} catch (error) {
			console.warn('Update check failed:', error);
			this.error = errorText(error);
			return false;
		}
	}

	/** The check at start-up: a found update opens the blocking dialog (not on mobile). */
	async startupCheck(): Promise<void> {
		if ((await this.check()) && !this.deps.mobile) this.startupBlocking = true;
	}

	/** Checks every 45 minutes while nothing else runs; a found update brings the banner back. */
	startPeriodicCheck(): () => void {
		this.stopPeriodicCheck();
		this.timer = setInterval(() => void this.periodicCheck(), PERIODIC_CHECK_MS);
		return () => this.stopPeriodicCheck();
	}

	stopPeriodicCheck(): void {
		if (this.timer !== null) clearInterval(this.timer);
		this.timer = null;
	}

	async periodicCheck(): Promise<void> {
		if (this.downloading || this.installing || this.startupBlocking) return;
		if (await this.check()) this.dismissed = false;
	}

	/** "Update now" / "Download" / "Retry". */
	async install(): Promise<void> {
		const found = this.found;
		if (!found) return;
		if (this.isDownloadLink || !found.install) {
			if (found.url) await this.deps.openUrl(found.url).catch((error) => (this.error = errorText(error)));
			this.dismissed = true;
			this.startupBlocking = false;
			return;
		}
		if (this.downloading || this.installing) return;
		this.error = null;
		this.downloading = true;
		this.downloadProgress = 0;
		let total = 0;
		let received = 0;
		try {
			await found.install((event) => {
				if (event.event === 'Started') {
					total = event.data?.contentLength ?? 0;
				} else if (event.event === 'Progress') {
					received += event.data?.chunkLength ?? 0;
					if (total > 0) this.downloadProgress = Math.round((received / total) * 100);
				} else if (event.event === 'Finished') {
					this.downloading = false;
					this.installing = true;
				}
			});
			this.installing = false;
			this.downloading = false;
			// Installed: the start-up dialog has done its job; the relaunch question takes over.
			this.startupBlocking = false;
			this.relaunchPostponed = false;
			this.readyToRelaunch = true;
			await this.onReadyToRelaunch();
		} catch (error) {
			this.downloading = false;
			this.installing = false;
			this.downloadAttempts += 1;
			this.error = errorText(error);
			console.warn('Download/install failed:', error);
		}
	}

	/** Restarts at once when nothing is connected, otherwise asks first. */
	private async onReadyToRelaunch(): Promise<void> {
		const count = await this.deps.countConnections();
		if (count === 0) await this.restart();
		else this.relaunchConfirm = count;
	}

	postponeRelaunch(): void {
		this.relaunchConfirm = null;
		this.readyToRelaunch = false;
		this.relaunchPostponed = true;
	}

	async restart(): Promise<void> {
		this.relaunchConfirm = null;
		this.readyToRelaunch = false;
		this.relaunchPostponed = false;
		try {
			await this.deps.relaunch();
		} catch (error) {
			this.error = errorText(error);
			console.warn('Relaunch failed:', error);
		}
	}

	/** "Later" in the banner (after its leaving animation). */
	dismiss(): void {
		this.dismissed = true;
	}

	/** "Later" / "Continue without updating" in the start-up dialog. */
	closeStartupDialog(): void {
		this.startupBlocking = false;
	}
}
