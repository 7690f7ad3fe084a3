// Calls to the desktop shell's own services ("plugin:<name>|<command>"). When the back end answers
// that a service is not available (headless, or a browser instead of the native window), the
// in-page fallback given by the caller runs instead.
import { CommandError, invoke } from '$lib/ipc';

export async function nativeCall<T>(
	cmd: string,
	args: Record<string, unknown>,
	fallback: () => T | Promise<T>
): Promise<T> {
	try {
		return await invoke<T>(cmd, args);
	} catch (error) {
		if (error instanceof CommandError && error.unavailable) return fallback();
		throw error;
	}
}
