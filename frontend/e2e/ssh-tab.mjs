// An SSH tab opened as the page itself opens one: `ssh_connect` through the page's command layer
// with a key login to 127.0.0.1, the host key accepted in its dialog as the user would, then the
// tab. Used by the terminal checks and the terminal benchmarks.
import { SLOW_MS, until } from './harness.mjs';

/**
 * Connects `user` at 127.0.0.1:`port` with the private key `key` and opens the tab; resolves with
 * the connection id. `watch(page, id)` runs as soon as the id is known (before any output).
 */
export async function openKeyTab(page, { port, user, key }, { timeout = SLOW_MS, watch } = {}) {
	const id = await page.evaluate(
		({ port, user, key }) => {
			const cid = crypto.randomUUID();
			const params = {
				id: cid,
				host: '127.0.0.1',
				port: Number(port),
				username: user,
				authMethod: 'key',
				password: null,
				passwordRef: null,
				keyPath: key,
				keyId: null,
				keyPassphrase: null,
				keyPassphraseRef: null,
				cols: 80,
				rows: 24,
				shell: null,
				injectColors: false,
				sessionLog: null,
				showLoginMessage: false,
				tryAgentKeys: false,
				sshOptions: null,
				sessionId: null,
				jumpChain: null,
				proxy: null
			};
			window.__connects = window.__connects ?? {};
			window.__connects[cid] = window.__quorv.invoke('ssh_connect', params).then(
				() => {
					window.__quorv.tabStore.openTab('ssh', {
						title: `${user}@127.0.0.1`,
						connectionId: cid,
						sshConnectParams: params
					});
					return 'ok';
				},
				(error) => String(error?.message ?? error)
			);
			return cid;
		},
		{ port, user, key }
	);
	await watch?.(page, id);
	const accept = page.getByTestId('hostkey-accept');
	const outcome = await until(
		async () => {
			if (await accept.isVisible().catch(() => false)) await accept.click().catch(() => {});
			return page.evaluate((cid) => Promise.race([window.__connects[cid], null]), id);
		},
		timeout,
		'the connect'
	);
	if (outcome !== 'ok') throw new Error(`ssh_connect failed: ${outcome}`);
	return id;
}
