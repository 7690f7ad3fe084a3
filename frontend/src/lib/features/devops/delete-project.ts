// Deleting a project from a project list: the list is reloaded after the attempt, and a failure is
// shown only then (reloading clears the page's error, so one set before it would never be seen).

/** Runs `remove`, then `reload`; a failure of `remove` is handed to `fail` after the reload. */
export async function deleteThenReload(
	remove: () => Promise<unknown>,
	reload: () => Promise<void>,
	fail: (text: string) => void,
	describe: (error: unknown) => string
): Promise<void> {
	let failure: string | null = null;
	try {
		await remove();
	} catch (e) {
		failure = describe(e);
	}
	await reload();
	if (failure !== null) fail(failure);
}
