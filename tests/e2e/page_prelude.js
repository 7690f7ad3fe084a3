// Put before each page script the window tests inject (QUORV_TEST_PAGE_SCRIPT): how a script
// reports to the test's collector (__REPORT_URL__, filled in by the test) and waits in the page.
const pageTest = (() => {
	const REPORT = '__REPORT_URL__';
	const report = (name, ok, detail) =>
		fetch(REPORT, { method: 'POST', mode: 'no-cors', body: JSON.stringify({ name, ok, detail }) }).catch(() => {});
	const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
	/** `fn`'s first truthy value, or its last value after `ms` (a bound for a loaded machine). */
	async function until(fn, ms = 30000) {
		const end = Date.now() + ms;
		for (;;) {
			const value = await fn();
			if (value) return value;
			if (Date.now() > end) return value;
			await sleep(100);
		}
	}
	/**
	 * Gets the main window's page past the first run (a master password, the wizard marked done) and
	 * waits until no cover stands over the shell; `q` is the page's hooks (window.__quorv).
	 */
	async function pastFirstRun(q) {
		const gate = await until(
			() =>
				document.querySelector('[data-testid="first-run"]') ||
				(document.querySelector('[data-testid="sidebar"]') && !document.querySelector('[data-testid="vault-checking"]')),
			60000
		);
		if (gate?.dataset?.testid === 'first-run') {
			for (const field of gate.querySelectorAll('input[type="password"]')) {
				field.value = 'correct horse battery';
				field.dispatchEvent(new Event('input', { bubbles: true }));
			}
			[...gate.querySelectorAll('button')].find((b) => b.textContent.includes('Create identity'))?.click();
			await until(() => !document.querySelector('[data-testid="first-run"]'), 60000);
		}
		q.setSetting('setupComplete', true);
		return until(() => !document.querySelector('[data-testid="first-run"], [data-testid="setup-wizard"], [data-testid="lock-screen"]'), 60000);
	}
	return { REPORT, report, sleep, until, pastFirstRun };
})();
