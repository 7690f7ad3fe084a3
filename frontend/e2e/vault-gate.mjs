// Gets a page of the main window past the vault: creates the identity on first run, or unlocks
// with the master password when the lock screen shows. Resolves with what it found. Its waits take
// PAGE_READY_MS: the page starts, and the master password goes through a key derivation.
import { PAGE_READY_MS, SLOW_MS } from './harness.mjs';
export const E2E_PASSWORD = 'correct horse battery';

/** Walks the first-run wizard with its defaults (local storage) when it shows. */
export async function finishSetup(page, timeout = PAGE_READY_MS) {
	const wizard = page.getByTestId('setup-wizard');
	// The back end says first whether setup was already finished on this data folder.
	await page.waitForFunction(() => !document.querySelector('[data-testid="setup-checking"]'), null, { timeout });
	if (!(await wizard.isVisible())) return false;
	await wizard.getByRole('button', { name: 'Next', exact: true }).click();
	await wizard.getByRole('button', { name: /^(Next|Skip)$/ }).click();
	await wizard.getByRole('radio', { name: /Local only/ }).click();
	await wizard.getByRole('button', { name: 'Next', exact: true }).click();
	await wizard.getByRole('button', { name: 'Get started' }).click();
	await wizard.waitFor({ state: 'detached', timeout });
	return true;
}

/**
 * Locks the vault with the Lock button of the sidebar's Vault section (shown): the section loads on
 * first use, and a vault opened in it is left first. Resolves with the lock screen once it shows.
 */
export async function lockFromVaultSection(page) {
	const vaultSection = page.getByTestId('vault-section');
	const back = vaultSection.getByRole('button', { name: 'Back to vaults' });
	const lockButton = vaultSection.getByRole('button', { name: 'Lock', exact: true });
	await back.or(lockButton).first().waitFor({ timeout: SLOW_MS });
	if (await back.isVisible()) await back.click();
	await lockButton.click();
	const lock = page.getByTestId('lock-screen');
	await lock.waitFor();
	return lock;
}

export async function passVaultGate(page, password = E2E_PASSWORD, timeout = PAGE_READY_MS, { setup = true } = {}) {
	const outcome = await passGate(page, password, timeout);
	if (setup) {
		await page.getByTestId('sidebar').waitFor({ timeout });
		await finishSetup(page, timeout);
	}
	return outcome;
}

async function passGate(page, password, timeout) {
	const firstRun = page.getByTestId('first-run');
	const lock = page.getByTestId('lock-screen');
	const sidebar = page.getByTestId('sidebar');
	await page.waitForSelector('html[data-app-ready="true"]', { state: 'attached', timeout });
	await page.waitForFunction(() => !document.querySelector('[data-testid="vault-checking"]'), null, { timeout });
	if (await firstRun.isVisible()) {
		await firstRun.getByLabel('Master password').fill(password);
		await firstRun.getByLabel('Confirm password').fill(password);
		await firstRun.getByRole('button', { name: 'Create identity' }).click();
		await firstRun.waitFor({ state: 'detached', timeout });
		return 'created';
	}
	if (await lock.isVisible()) {
		await lock.getByLabel('Master password').fill(password);
		await lock.getByRole('button', { name: 'Unlock', exact: true }).click();
		await lock.waitFor({ state: 'detached', timeout });
		return 'unlocked';
	}
	await sidebar.waitFor({ timeout });
	return 'open';
}
