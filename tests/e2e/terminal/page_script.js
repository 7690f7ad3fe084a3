// Runs inside the real window's page (injected by the host under QUORV_TEST_PAGE_SCRIPT): gets
// past the first run, connects to the test's sshd, opens the SSH tab and reports when its
// terminal has the prompt and the keyboard focus; the test then types with real X key events,
// and this script reports what the terminal shows.
(async () => {
	const { report, until, pastFirstRun } = pageTest;
	const q = await until(() => window.__quorv, 60000);
	if (!q) return report('page hooks', false, 'window.__quorv never appeared');
	report('user agent', true, navigator.userAgent);

	const gone = await pastFirstRun(q);
	report('past the first run', !!gone, null);

	const ssh = await pageSsh.connect(q);
	if (!ssh) return;
	// QUORV_WEBKIT_FIX=off runs the same keys without the keystroke fix (to see what it prevents).
	if ('__WEBKIT_FIX__' === 'off') localStorage.setItem('quorv.webkitInputFix', 'off');
	pageSsh.openTab(q, ssh);
	const read = () => q.terminals.get(ssh.id)?.read(0) ?? '';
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
