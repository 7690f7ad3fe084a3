// Put after page_prelude.js for a page script that works on the test's sshd (terminal/sshd.sh):
// how the page connects to it with the key and opens an SSH tab. __SSH_PORT__, __SSH_USER__ and
// __SSH_KEY__ are filled in by the test (ssh_page_script in terminal/sshd.sh).
const pageSsh = (() => {
	/**
	 * Connects to the test's sshd as its user with its key, accepting the host key it asks about,
	 * and reports "connected"; the connection's id and parameters, or null when it failed.
	 */
	async function connect(q) {
		const id = crypto.randomUUID();
		const params = {
			id,
			host: '127.0.0.1',
			port: Number('__SSH_PORT__'),
			username: '__SSH_USER__',
			authMethod: 'key',
			password: null,
			passwordRef: null,
			keyPath: '__SSH_KEY__',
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
		let outcome = null;
		q.invoke('ssh_connect', params).then(
			() => (outcome = 'ok'),
			(error) => (outcome = String(error?.message ?? error))
		);
		await pageTest.until(() => {
			document.querySelector('[data-testid="hostkey-accept"]')?.click();
			return outcome;
		}, 60000);
		pageTest.report('connected', outcome === 'ok', outcome);
		return outcome === 'ok' ? { id, params } : null;
	}
	/** Opens the SSH tab of a connection `connect` made. */
	function openTab(q, { id, params }) {
		q.tabStore.openTab('ssh', { title: '__SSH_USER__@127.0.0.1', connectionId: id, sshConnectParams: params });
	}
	return { connect, openTab };
})();
