// Runs inside the real window's page (injected by the host under QUORV_TEST_PAGE_SCRIPT): gets
// past the first run, connects to the test's sshd, opens the SSH tab and reports when its
// terminal has the prompt and the keyboard focus; the test then types with real X key events,
// and this script reports what the terminal shows.
(async () => {
	const { report, sleep, until } = pageTest;
	const q = await until(() => window.__quorv, 60000);
	if (!q) return report('page hooks', false, 'window.__quorv never appeared');
	report('user agent', true, navigator.userAgent);

	// The first run: a master password, then the wizard is skipped.
	const gate = await until(
		() =>
			document.querySelector('[data-testid="first-run"]') ||
			(document.querySelector('[data-testid="sidebar"]') && !document.querySelector('[data-testid="vault-checking"]')),
		60000
	);
	if (gate && gate.dataset && gate.dataset.testid === 'first-run') {
		const fields = gate.querySelectorAll('input[type="password"]');
		for (const field of fields) {
			field.value = 'correct horse battery';
			field.dispatchEvent(new Event('input', { bubbles: true }));
		}
		const create = [...gate.querySelectorAll('button')].find((b) => b.textContent.includes('Create identity'));
		create?.click();
		await until(() => !document.querySelector('[data-testid="first-run"]'), 60000);
	}
	q.setSetting('setupComplete', true);
	const gone = await until(() => !document.querySelector('[data-testid="first-run"], [data-testid="setup-wizard"], [data-testid="lock-screen"]'), 60000);
	report('past the first run', !!gone, null);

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
	await until(() => {
		document.querySelector('[data-testid="hostkey-accept"]')?.click();
		return outcome;
	}, 60000);
	report('connected', outcome === 'ok', outcome);
	if (outcome !== 'ok') return;
	// QUORV_WEBKIT_FIX=off runs the same keys without the keystroke fix (to see what it prevents).
	if ('__WEBKIT_FIX__' === 'off') localStorage.setItem('quorv.webkitInputFix', 'off');
	q.tabStore.openTab('ssh', { title: '__SSH_USER__@127.0.0.1', connectionId: id, sshConnectParams: params });
	const read = () => q.terminals.get(id)?.read(0) ?? '';
	const prompt = await until(() => /[$#]\s*$/.test(read()), 60000);
	const focused = await until(() => document.activeElement?.classList.contains('xterm-helper-textarea'));
	report('terminal ready', !!prompt && !!focused, { text: read(), focus: document.activeElement?.className ?? null });
	const fix = document.querySelector('[data-testid="terminal-screen"]')?.dataset.keystrokeFix ?? 'absent';
	report('the WebKit keystroke fix is installed', fix === ('__WEBKIT_FIX__' === 'off' ? 'absent' : 'on'), fix);

	// The command writes its output to a file, so the terminal shows the command line and a new prompt.
	const typed = 'echo typed-once-$((6*7)) > __TYPED_FILE__';
	const done = await until(() => /typed-once[^\n]*\n[^\n]*[$#]\s*$/.test(read()), 60000);
	const line = read()
		.split('\n')
		.find((l) => l.includes('typed-once'));
	report('typed text arrives once', !!done && line === `$ ${typed}`, { line, text: read() });
})();
