// Leaving a cluster whose API server never answers its lists: headless Chromium on
// `quorv --headless` (QUORV_COMMAND, started here) and two stand-in API servers of tests/peers
// (e2e/k8s-peer.mjs), one that never answers a list and one that does. The silent cluster is shown
// and ten more pod lists are sent for it, more than the page has places; the page's quick calls
// answer meanwhile. Then the user adds the answering cluster: the page closes the silent one,
// which answers at once, every list of the silent cluster ends with the back end's sentence on the
// page's socket well before its own 60 s limit, and the answering cluster's pods are shown.
// Prints `N passed, M failed`; exits 1 on a failure and 77 when it cannot run here (no
// /usr/bin/python3 with aiohttp or no openssl; under CI that fails instead).
import { startDbSuite } from './db-page.mjs';
import { openDevopsSettings } from './devops-settings.mjs';
import { kubeApiSkipReason, startKubeApi } from './k8s-peer.mjs';
import { assert, shot, SLOW_MS, until } from './harness.mjs';
import { watchCalls } from './wire.mjs';

const created = '2024-05-01T08:00:00Z';
const namespaces = ['default'].map((name) => ({
	apiVersion: 'v1',
	kind: 'Namespace',
	metadata: { name, creationTimestamp: created }
}));
const SILENT = {
	tokens: ['good'],
	version: 'v1.32.0',
	objects: { namespaces },
	hang: ['pods', 'deployments', 'statefulsets', 'daemonsets', 'events', 'nodes']
};
const ANSWERING = {
	tokens: ['good'],
	version: 'v1.32.0',
	objects: {
		namespaces,
		pods: [
			{
				apiVersion: 'v1',
				kind: 'Pod',
				metadata: { name: 'answering-pod', namespace: 'default', uid: 'a-1', creationTimestamp: created },
				spec: { nodeName: 'node-1', containers: [{ name: 'app', image: 'busybox' }] },
				status: { phase: 'Running', containerStatuses: [{ name: 'app', ready: true, restartCount: 0 }] }
			}
		]
	}
};
// The silent lists wait up to 60 s on the back end; everything here must come well before that.
const BEFORE_THE_LIMIT_MS = 40_000;
const EXTRA_LISTS = 10;
const CLOSED = 'The cluster was closed before its API server answered.';

const skipReason = process.env.QUORV_COMMAND ? kubeApiSkipReason() : 'QUORV_COMMAND is not set';
const suite = await startDbSuite('kubernetes-silent', skipReason);
const { check } = suite;
const silent = suite.keep(await startKubeApi(SILENT));
const answering = suite.keep(await startKubeApi(ANSWERING));

await suite.run(async () => {
	let wire = null;
	const page = await suite.openPage({ beforeLoad: (p) => (wire = watchCalls(p)) });
	const kpage = page.getByTestId('kubernetes-page');
	const addCluster = async (testid, kubeconfig, name) => {
		await kpage.getByTestId(testid).click();
		const dialog = page.getByTestId('k8s-cluster-dialog');
		await dialog.getByTestId('k8s-kubeconfig').fill(kubeconfig);
		await until(
			async () => (await dialog.getByTestId('k8s-context').inputValue()) === 'fake',
			SLOW_MS,
			'the context to be listed'
		);
		await dialog.getByTestId('k8s-name').fill(name);
		await page.getByTestId('k8s-save-cluster').click();
		await dialog.waitFor({ state: 'detached' });
	};
	const silentLists = (key) =>
		[...wire.calls.values()].filter((c) => c.cmd.startsWith('k8s_') && c.args?.key === key && c.cmd !== 'k8s_close');
	let silentKey = null;
	// The calls of the silent cluster that wait on it.
	let waiting = [];

	await check('Kubernetes is switched on and the page is shown', async () => {
		const dialog = await openDevopsSettings(page);
		await dialog.getByTestId('devops-kubernetes').getByRole('switch').click();
		await page.keyboard.press('Escape');
		await until(
			() =>
				page.evaluate(() =>
					window.__quorv.api.k8s.k8sClusters().then(
						() => true,
						() => false
					)
				),
			SLOW_MS,
			'the Kubernetes commands to answer'
		);
		await page.getByTestId('tabbar').locator('button.page').click();
		await page.getByRole('menuitemradio', { name: 'Kubernetes' }).click();
		await kpage.getByTestId('k8s-welcome').waitFor({ timeout: SLOW_MS });
	});

	await check('the silent cluster connects and its lists wait on its API server', async () => {
		await addCluster('k8s-add-first', silent.kubeconfig(), 'Silent cluster');
		await kpage.getByTestId('k8s-status').getByText('Connected · Kubernetes v1.32.0').waitFor({ timeout: SLOW_MS });
		const opened = await until(() => wire.of('k8s_open').find((c) => c.answer?.ok), SLOW_MS, 'the open');
		silentKey = opened.answer.value.key;
		await until(() => silentLists(silentKey).some((c) => !c.answer), SLOW_MS, 'a list of the silent cluster');
		await page.evaluate(
			({ key, n }) => {
				window.__silentLists = [];
				for (let i = 0; i < n; i++)
					window.__silentLists.push(
						window.__quorv.invoke('k8s_pods', { key, namespace: 'default' }).then(
							(value) => ({ ok: true, value }),
							(error) => ({ ok: false, value: String(error?.message ?? error) })
						)
					);
			},
			{ key: silentKey, n: EXTRA_LISTS }
		);
		// The cluster's eight places hold lists at its server; the other extra lists wait for one.
		const held = () => silent.requests().filter((r) => SILENT.hang.some((p) => r.path.endsWith(`/${p}`))).length;
		await until(() => held() >= 8, SLOW_MS, 'eight lists at the silent server');
		waiting = silentLists(silentKey).filter((c) => c.cmd !== 'k8s_namespaces');
		assert(
			waiting.every((c) => !c.answer),
			`a silent list answered: ${JSON.stringify(waiting.filter((c) => c.answer))}`
		);
		// The page's state reads are answered meanwhile.
		const clusters = await page.evaluate(() => window.__quorv.api.k8s.k8sClusters());
		assert(clusters.length === 1, JSON.stringify(clusters));
		await shot(page, 'kubernetes-silent-waiting');
	});

	await check('adding the answering cluster closes the silent one, whose lists all end at once', async () => {
		assert(waiting.length > 8, `${waiting.length} lists of the silent cluster wait`);
		await addCluster('k8s-add-cluster', answering.kubeconfig(), 'Answering cluster');
		const closed = await until(
			() => wire.of('k8s_close').find((c) => c.args?.key === silentKey && c.answer),
			BEFORE_THE_LIMIT_MS,
			'the close of the silent cluster to answer'
		);
		assert(closed.answer.ok, `k8s_close answered ${JSON.stringify(closed.answer)}`);
		await until(
			() => waiting.every((c) => c.answer),
			BEFORE_THE_LIMIT_MS,
			'every list of the silent cluster to answer'
		);
		for (const c of waiting) {
			const sentence = c.answer.value;
			assert(
				!c.answer.ok &&
					(sentence === CLOSED || sentence === 'Not connected to that cluster; open it again.' || c.cancelled),
				`${c.cmd} answered ${JSON.stringify(c.answer)}`
			);
		}
		assert(
			waiting.filter((c) => c.answer.value === CLOSED).length >= 8,
			'fewer than eight lists were ended by the close'
		);
		const extra = await page.evaluate(() => Promise.all(window.__silentLists));
		assert(extra.length === EXTRA_LISTS && extra.every((a) => !a.ok), JSON.stringify(extra));
	});

	await check("the answering cluster's pods are shown", async () => {
		await kpage.getByTestId('k8s-view-pods').click();
		await kpage.locator('[data-testid="k8s-row"][data-name="answering-pod"]').waitFor({ timeout: BEFORE_THE_LIMIT_MS });
		await shot(page, 'kubernetes-silent-left');
	});
});
