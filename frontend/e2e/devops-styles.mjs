// The OpenTofu and Ansible pages look like the other DevOps pages: headless Chromium on the real back
// end (QUORV_COMMAND, started in the private home of tests/e2e/frontend_checks.sh) with the stand-in
// tofu of tests/peers first on PATH (FAKE_TOFU) and the system's ansible. With the three tools on in
// Settings → DevOps, the computed styles of what the pages share are compared with the Containers
// page's, as a user meets them: the page itself, the empty page's welcome (its heading, text and
// button), and once something is saved the bar at the page's head with its buttons. Pictures
// (QUORV_SCREENSHOT_DIR): quorv-devops-styles-{containers,tofu,ansible}-{welcome,bar}.png.
import { mkdirSync, symlinkSync } from 'node:fs';
import { join } from 'node:path';
import { openAppPage } from './app-page.mjs';
import { openDevopsSettings } from './devops-settings.mjs';
import { pickPage } from './page-menu.mjs';
import { assert, checks, shot, SHOT_DIR, SLOW_MS, tempFolder, until } from './harness.mjs';

const work = tempFolder('quorv-e2e-devops-styles-');
if (!process.env.FAKE_TOFU) throw new Error('FAKE_TOFU (the stand-in tofu) is needed');
mkdirSync(join(work, 'bin'));
symlinkSync(process.env.FAKE_TOFU, join(work, 'bin', 'tofu'));
process.env.PATH = `${join(work, 'bin')}:/usr/bin:/bin`;

let currentPage = null;
let failures = 0;
const { check, finish, broke } = checks({
	onFail: async () => {
		failures += 1;
		await currentPage
			?.screenshot({ path: join(SHOT_DIR, `quorv-devops-styles-failed-${failures}.png`) })
			.catch(() => {});
	}
});

const PAGE = ['background-color', 'color', 'font-size', 'font-family'];
const BAR = [
	'height',
	'display',
	'align-items',
	'gap',
	'padding',
	'border-bottom-width',
	'border-bottom-style',
	'border-bottom-color',
	'flex-wrap',
	'font-size'
];
const BUTTON = ['font-size', 'font-family', 'padding', 'border-style', 'border-radius', 'background-color', 'color'];
const WELCOME = ['max-width', 'text-align', 'color', 'display', 'gap'];
const HEADING = ['font-size', 'font-weight', 'color'];
const ACTION = ['padding', 'font-size', 'font-family', 'color', 'background-color', 'border-radius', 'border-style'];

/** The computed values of `props` of the first element `locator` finds. */
const styleOf = (locator, props) =>
	locator.first().evaluate((el, names) => {
		const style = getComputedStyle(el);
		return Object.fromEntries(names.map((name) => [name, style.getPropertyValue(name)]));
	}, props);

/** Lines naming each property where `mine` differs from `theirs`. */
const differences = (what, mine, theirs) =>
	Object.keys(theirs)
		.filter((name) => mine[name] !== theirs[name])
		.map((name) => `${what} ${name}: ${mine[name]} (Containers ${theirs[name]})`);

let backend = null;
let context = null;
try {
	const opened = await openAppPage(join(work, 'profile'));
	({ backend, context } = opened);
	const { page, pageErrors } = opened;
	currentPage = page;
	const pages = {
		containers: page.getByTestId('containers-page'),
		tofu: page.getByTestId('tofu-page'),
		ansible: page.getByTestId('ansible-page')
	};
	const welcomeOf = {
		containers: pages.containers.getByTestId('containers-welcome'),
		tofu: pages.tofu.getByTestId('tofu-welcome'),
		ansible: pages.ansible.getByTestId('ansible-welcome')
	};
	// The bar is the page's head: the Containers page's own header, the project list's on the others.
	const barOf = {
		containers: pages.containers.locator(':scope > header'),
		tofu: pages.tofu.locator('[data-testid="tofu-projects"] > header'),
		ansible: pages.ansible.locator('[data-testid="ansible-projects"] > header')
	};
	const names = { tofu: 'OpenTofu', ansible: 'Ansible' };
	const lists = {
		tofu: pages.tofu.getByTestId('tofu-projects'),
		ansible: pages.ansible.getByTestId('ansible-projects')
	};

	/** The welcome's and the page's styles. */
	const welcomeStyles = async (name) => {
		const welcome = welcomeOf[name];
		await welcome.waitFor({ timeout: SLOW_MS });
		await shot(page, `devops-styles-${name}-welcome`);
		return {
			page: await styleOf(pages[name], PAGE),
			welcome: await styleOf(welcome, WELCOME),
			heading: await styleOf(welcome.locator('h2'), HEADING),
			text: await styleOf(welcome.locator('p'), ['font-size', 'color']),
			action: await styleOf(welcome.getByRole('button'), ACTION)
		};
	};
	const compare = (mine, theirs) => Object.keys(theirs).flatMap((part) => differences(part, mine[part], theirs[part]));

	await check('Containers, Ansible and OpenTofu switched on in Settings → DevOps', async () => {
		const settings = await openDevopsSettings(page);
		for (const tool of ['containers', 'ansible', 'tofu']) {
			const toggle = settings.getByTestId(`devops-${tool}`).getByRole('switch');
			if ((await toggle.getAttribute('aria-checked')) !== 'true') await toggle.click();
			await until(async () => (await toggle.getAttribute('aria-checked')) === 'true', `the ${tool} switch`);
		}
		await page.keyboard.press('Escape');
	});

	let containersWelcome = null;
	await check('the Containers page without a host shows its welcome', async () => {
		await pickPage(page, 'Containers');
		containersWelcome = await welcomeStyles('containers');
	});

	for (const name of ['tofu', 'ansible']) {
		await check(`the ${names[name]} page without a project welcomes like the Containers page`, async () => {
			assert(containersWelcome, 'the Containers welcome was not read');
			await pickPage(page, names[name]);
			await lists[name].waitFor({ timeout: SLOW_MS });
			const problems = compare(await welcomeStyles(name), containersWelcome);
			assert(problems.length === 0, problems.join('; '));
		});
	}

	let containersBar = null;
	await check('the Containers page with a host shows its bar', async () => {
		await pickPage(page, 'Containers');
		await pages.containers.getByTestId('add-first-host').click();
		const dialog = page.getByTestId('host-dialog');
		await dialog.getByTestId('host-server').selectOption('direct');
		await dialog.getByRole('radio', { name: /Docker/ }).check();
		await dialog.getByTestId('host-name').fill('Styles');
		await page.getByTestId('host-save').click();
		await dialog.waitFor({ state: 'detached' });
		await barOf.containers.waitFor({ timeout: SLOW_MS });
		await shot(page, 'devops-styles-containers-bar');
		containersBar = {
			page: await styleOf(pages.containers, PAGE),
			bar: await styleOf(barOf.containers, BAR),
			button: await styleOf(pages.containers.getByTestId('add-host'), BUTTON)
		};
	});

	for (const name of ['tofu', 'ansible']) {
		await check(`the ${names[name]} page with a project has the Containers page's bar and buttons`, async () => {
			assert(containersBar, 'the Containers bar was not read');
			const folder = join(work, `${name}-project`);
			mkdirSync(folder);
			await pickPage(page, names[name]);
			await page.getByTestId(`${name}-new-project`).click();
			await page.getByTestId(`${name}-new-name`).fill(`${name} styles`);
			await page.getByTestId(`${name}-new-path`).fill(folder);
			await page.getByRole('button', { name: 'Create', exact: true }).click();
			// The new project opens; its way back leads to the list, which now holds it.
			await pages[name].getByRole('button', { name: '← Projects' }).click();
			await lists[name].getByTestId(`${name}-project-card`).first().waitFor({ timeout: SLOW_MS });
			const bar = barOf[name];
			await bar.waitFor();
			await shot(page, `devops-styles-${name}-bar`);
			const mine = {
				page: await styleOf(pages[name], PAGE),
				bar: await styleOf(bar, BAR),
				button: await styleOf(bar.getByRole('button'), BUTTON)
			};
			const problems = compare(mine, containersBar);
			assert(problems.length === 0, problems.join('; '));
			await pickPage(page, 'Containers');
		});
	}

	await check('the pages threw no errors', async () => {
		assert(pageErrors.length === 0, pageErrors.join('\n'));
	});
} catch (error) {
	broke(error);
} finally {
	await context?.close().catch(() => {});
	await backend?.close();
}
finish();
