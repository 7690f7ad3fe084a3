// A page's or a dialog's code, fetched when it is first shown. A request the loopback server drops
// on a busy machine (a stylesheet of the chunk, most often: the module loader refuses the import
// when one fails) is asked for again at growing intervals, as the page's own stylesheets are, and
// only the last failure reaches the page.

/** Waits after each failed try, in milliseconds: five more tries over about 8 s. */
export const LOAD_RETRY_MS: readonly number[] = [250, 500, 1000, 2000, 4000];

const pause = (ms: number) => new Promise<void>((done) => setTimeout(done, ms));

export async function loadCode<T>(
	load: () => Promise<T>,
	waits: readonly number[] = LOAD_RETRY_MS,
	wait: (ms: number) => Promise<void> = pause
): Promise<T> {
	for (let attempt = 0; ; attempt++) {
		try {
			return await load();
		} catch (error) {
			if (attempt >= waits.length) throw error;
			await wait(waits[attempt]);
		}
	}
}
