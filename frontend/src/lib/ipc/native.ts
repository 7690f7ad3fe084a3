// Calls to the desktop shell's own services ("plugin:<name>|<command>"). When the back end answers
// that a service is not available (headless, or a browser instead of the native window), the
// in-page fallback given by the caller runs instead.
import { call, CommandError, type ArgsOf, type CommandName, type ReplyOf } from './index';

export async function nativeCall<K extends CommandName & `plugin:${string}`>(
	cmd: K,
	args: ArgsOf<K>,
	fallback: () => ReplyOf<K> | Promise<ReplyOf<K>>
): Promise<ReplyOf<K>> {
	try {
		return await call(cmd, args);
	} catch (error) {
		if (error instanceof CommandError && error.unavailable) return fallback();
		throw error;
	}
}
