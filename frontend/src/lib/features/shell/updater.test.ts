import { afterEach, describe, expect, it, vi } from 'vitest';
import type { DownloadEvent } from '$lib/shell/updater';
import { PERIODIC_CHECK_MS, UpdaterState, type FoundUpdate, type UpdaterDeps } from './updater.svelte';

interface Harness {
	updater: UpdaterState;
	deps: UpdaterDeps & { relaunches: number; opened: string[] };
}

function harness(check: () => Promise<FoundUpdate | null>, connections = 0, mobile = false): Harness {
	const deps = {
		relaunches: 0,
		opened: [] as string[],
		check,
		mobile,
		openUrl: async (url: string) => void deps.opened.push(url),
		relaunch: async () => void (deps.relaunches += 1),
		countConnections: async () => connections
	};
	return { updater: new UpdaterState(deps), deps };
}

/** An in-place update whose install plays `events` and then succeeds or fails. */
function inPlace(events: DownloadEvent[], failWith?: string): FoundUpdate {
	return {
		version: '0.9.0',
		notes: 'Faster start',
		install: async (onEvent) => {
			for (const event of events) onEvent(event);
			if (failWith) throw failWith;
		}
	};
}

const FULL_DOWNLOAD: DownloadEvent[] = [
	{ event: 'Started', data: { contentLength: 400 } },
	{ event: 'Progress', data: { chunkLength: 100 } },
	{ event: 'Progress', data: { chunkLength: 300 } },
	{ event: 'Finished' }
];

afterEach(() => {
	vi.useRealTimers();
	vi.restoreAllMocks();
});

describe('checking', () => {
	it('opens the blocking dialog at start-up when an update exists, not on mobile', async () => {
		const desktop = harness(async () => inPlace([]));
		await desktop.updater.startupCheck();
		expect(desktop.updater.startupBlocking).toBe(true);
		expect(desktop.updater.bannerVisible).toBe(false);
		expect(desktop.updater.updateVersion).toBe('0.9.0');

		const mobile = harness(async () => ({ version: '0.9.0', notes: '', url: 'https://example.invalid/r' }), 0, true);
		await mobile.updater.startupCheck();
		expect(mobile.updater.startupBlocking).toBe(false);
		expect(mobile.updater.isDownloadLink).toBe(true);
		expect(mobile.updater.bannerVisible).toBe(true);
	});

	it('keeps a failed check as the error, without an update', async () => {
		vi.spyOn(console, 'warn').mockImplementation(() => {});
		const { updater } = harness(async () => {
			throw 'The release feed could not be reached.';
		});
		await updater.startupCheck();
		expect(updater.error).toBe('The release feed could not be reached.');
		expect(updater.updateAvailable).toBe(false);
		expect(updater.startupBlocking).toBe(false);
	});

	it('brings a dismissed banner back when the periodic check finds an update, but not while the dialog is open', async () => {
		vi.useFakeTimers();
		const check = vi.fn(async () => inPlace([]));
		const { updater } = harness(check);
		await updater.check();
		updater.dismiss();
		const stop = updater.startPeriodicCheck();
		await vi.advanceTimersByTimeAsync(PERIODIC_CHECK_MS);
		expect(check).toHaveBeenCalledTimes(2);
		expect(updater.bannerVisible).toBe(true);
		updater.startupBlocking = true;
		await vi.advanceTimersByTimeAsync(PERIODIC_CHECK_MS);
		expect(check).toHaveBeenCalledTimes(2);
		stop();
	});
});

describe('installing', () => {
	it('follows the download progress and restarts at once with no connection open', async () => {
		const seen: number[] = [];
		const update = inPlace(FULL_DOWNLOAD);
		const install = update.install!;
		const { updater, deps } = harness(async () => update);
		update.install = (onEvent) =>
			install((event) => {
				onEvent(event);
				seen.push(updater.downloadProgress);
			});
		await updater.startupCheck();
		await updater.install();
		expect(seen).toEqual([0, 25, 100, 100]);
		expect(deps.relaunches).toBe(1);
		expect(updater.relaunchConfirm).toBe(null);
		expect(updater.readyToRelaunch).toBe(false);
	});

	it('asks before restarting when connections are open; postponing leaves the banner with restart', async () => {
		const { updater, deps } = harness(async () => inPlace(FULL_DOWNLOAD), 2);
		await updater.startupCheck();
		await updater.install();
		expect(updater.relaunchConfirm).toBe(2);
		expect(updater.startupBlocking).toBe(false);
		expect(deps.relaunches).toBe(0);
		updater.postponeRelaunch();
		expect(updater.relaunchPostponed).toBe(true);
		expect(updater.bannerVisible).toBe(true);
		await updater.restart();
		expect(deps.relaunches).toBe(1);
		expect(updater.relaunchPostponed).toBe(false);
	});

	it('offers to continue without updating after three failed installs', async () => {
		vi.spyOn(console, 'warn').mockImplementation(() => {});
		const { updater } = harness(async () => inPlace([{ event: 'Started', data: {} }], 'The signature does not match.'));
		await updater.startupCheck();
		for (let attempt = 1; attempt <= 3; attempt += 1) {
			expect(updater.canContinueWithout).toBe(false);
			await updater.install();
			expect(updater.downloadAttempts).toBe(attempt);
			expect(updater.downloading || updater.installing).toBe(false);
		}
		expect(updater.error).toBe('The signature does not match.');
		expect(updater.canContinueWithout).toBe(true);
	});

	it('opens a download link in the browser and dismisses the banner and the dialog', async () => {
		const { updater, deps } = harness(async () => ({
			version: '0.9.0',
			notes: '',
			url: 'https://example.invalid/release'
		}));
		await updater.startupCheck();
		expect(updater.startupBlocking).toBe(true);
		await updater.install();
		expect(deps.opened).toEqual(['https://example.invalid/release']);
		expect(updater.dismissed).toBe(true);
		expect(updater.startupBlocking).toBe(false);
		expect(updater.readyToRelaunch).toBe(false);
	});
});
