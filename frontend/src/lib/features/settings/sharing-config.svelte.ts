// The front end's copy of the sharing switch and connection servers, as the back end last
// answered them (off with no servers until loaded).
import { shareLoad, shareResetIceServers, shareSetEnabled, shareSetIceServers } from '$lib/api/settings';
import { readIceSettings, type IceServer } from './sharing-rules';

class SharingConfig {
	loaded = $state(false);
	enabled = $state(false);
	iceServers = $state.raw<IceServer[]>([]);
}

export const sharingConfig = new SharingConfig();

const disabledListeners = new Set<() => void>();

/** Runs `listener` whenever sharing is turned off (a live share must end); returns its remover. */
export function onSharingTurnedOff(listener: () => void): () => void {
	disabledListeners.add(listener);
	return () => disabledListeners.delete(listener);
}

function keep(reply: unknown): void {
	const read = readIceSettings(reply);
	const wasOn = sharingConfig.enabled;
	sharingConfig.enabled = read.enabled;
	sharingConfig.iceServers = read.iceServers;
	if (wasOn && !read.enabled) for (const listener of disabledListeners) listener();
}

/** Applies the stored configuration; failures leave the copy as it is. */
export async function loadSharingConfig(): Promise<void> {
	try {
		keep(await shareLoad());
	} catch {
		// The copy stays as it was.
	} finally {
		sharingConfig.loaded = true;
	}
}

export async function setSharingEnabled(enabled: boolean): Promise<void> {
	keep(await shareSetEnabled(enabled));
}

export async function setIceServers(servers: IceServer[]): Promise<void> {
	keep(await shareSetIceServers(servers));
}

export async function resetIceServers(): Promise<void> {
	keep(await shareResetIceServers());
}
