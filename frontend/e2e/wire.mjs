// What the page and the back end say to each other over the page's socket, as the browser saw it:
// each call the page sent (its command and arguments), whether the page cancelled it, and the
// answer the back end gave. Watch a page before it loads (its socket opens with the page).

/**
 * Starts recording the calls of `page`. Answers `{ calls, of }`: `calls` maps a call's id to
 * `{ cmd, args, cancelled, answer }` (`answer` is `{ ok, value }` once the back end answered),
 * `of(cmd)` lists the calls of one command in the order they were sent.
 */
export function watchCalls(page) {
	const calls = new Map();
	page.on('websocket', (socket) => {
		socket.on('framesent', ({ payload }) => {
			const frame = parse(payload);
			if (frame?.t === 'invoke')
				calls.set(frame.id, { cmd: frame.cmd, args: frame.args, cancelled: false, answer: null });
			else if (frame?.t === 'cancel' && calls.has(frame.id)) calls.get(frame.id).cancelled = true;
		});
		socket.on('framereceived', ({ payload }) => {
			const frame = parse(payload);
			if ((frame?.t !== 'resolve' && frame?.t !== 'reject') || !calls.has(frame.id)) return;
			calls.get(frame.id).answer =
				frame.t === 'resolve' ? { ok: true, value: frame.value } : { ok: false, value: frame.error };
		});
	});
	return { calls, of: (cmd) => [...calls.values()].filter((call) => call.cmd === cmd) };
}

/** A text frame's JSON; null for a binary frame or anything else. */
function parse(payload) {
	if (typeof payload !== 'string') return null;
	try {
		return JSON.parse(payload);
	} catch {
		return null;
	}
}

/**
 * Throws unless `page` shows nothing of calls it gave up: no error or warning toast, and no
 * "Cancelled." (a cancelled call's answer is for the page alone).
 */
export async function assertNoGivenUpFailure(page) {
	const toasts = await page.locator('.toast[data-type="error"], .toast[data-type="warning"]').allTextContents();
	if (toasts.length !== 0) throw new Error(`toasts: ${JSON.stringify(toasts)}`);
	if ((await page.getByText('Cancelled.').count()) !== 0) throw new Error('the page shows "Cancelled."');
}
