// Runs inside the real window's page (injected under QUORV_TEST_PAGE_SCRIPT): gets past the first
// run, switches sharing on, opens the sharing dialog from the status bar's chip and reports what
// the chip and the dialog say in a window without peer connections.
(async () => {
	const { report, sleep, until } = pageTest;
	const q = await until(() => window.__quorv, 60000);
	if (!q) return report('page hooks', false, 'window.__quorv never appeared');

	const gate = await until(
		() =>
			document.querySelector('[data-testid="first-run"]') ||
			(document.querySelector('[data-testid="sidebar"]') && !document.querySelector('[data-testid="vault-checking"]')),
		60000
	);
	if (gate && gate.dataset && gate.dataset.testid === 'first-run') {
		for (const field of gate.querySelectorAll('input[type="password"]')) {
			field.value = 'correct horse battery';
			field.dispatchEvent(new Event('input', { bubbles: true }));
		}
		[...gate.querySelectorAll('button')].find((b) => b.textContent.includes('Create identity'))?.click();
		await until(() => !document.querySelector('[data-testid="first-run"]'), 60000);
	}
	q.setSetting('setupComplete', true);
	const past = await until(
		() => !document.querySelector('[data-testid="first-run"], [data-testid="setup-wizard"], [data-testid="lock-screen"]'),
		60000
	);
	report('past the first run', !!past, null);
	report('this window has no peer connections', typeof window.RTCPeerConnection === 'undefined', typeof window.RTCPeerConnection);

	let enabled = null;
	try {
		await q.sharing.setEnabled(true);
		enabled = q.sharing.settings.enabled;
	} catch (error) {
		enabled = String(error?.message ?? error);
	}
	report('sharing switched on', enabled === true, enabled);
	const chip = await until(() => document.querySelector('[data-testid="share-chip"]'));
	report('the chip says the window cannot share', !!chip && /cannot share terminals/.test(chip.title), chip?.title ?? null);
	chip?.click();
	const sentence = await until(() => document.querySelector('[data-testid="share-cannot"]'));
	await sleep(500);
	const buttons = [...document.querySelectorAll('[data-testid="share-dialog"] button')].map((b) => b.textContent.trim());
	report('the dialog shows the cannot-share sentence', !!sentence && buttons.length === 0, {
		text: sentence?.textContent ?? null,
		buttons
	});
	report('dialog shown', true, null);
})();
