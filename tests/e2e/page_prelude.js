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
	return { REPORT, report, sleep, until };
})();
