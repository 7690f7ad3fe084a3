// The Kubernetes page end to end: headless Chromium on `quorv --headless` (QUORV_COMMAND, started
// here), the stand-in API server of tests/peers (e2e/k8s-peer.mjs) serving two namespaces, and the
// stand-in helm of tests/peers on the back end's PATH. Through the page as a user works: Kubernetes
// switched on in Settings → DevOps; the welcome's "Add your first cluster" takes a pasted
// kubeconfig, lists its context and saves; the page connects and says the server's version; the
// overview names what needs attention; pods show their pills, grouped by namespace, and "Problems
// only" keeps the pod with 1 of 2 containers ready and the crash loop; the crash loop's pod log is
// followed, and a file inside its container; a bare pod is deleted after asking; a deployment
// scaled to 0 offers Restore, which brings back its 3 replicas; a rollout restart stamps the
// template; an event's link opens its pod; a Secret's YAML is masked, then revealed with its
// decoded value; an edit of a config map changed meanwhile shows the conflict panel, and after
// Reload it saves; a Helm release shows its detail and a rollback runs helm with a private
// kubeconfig and shows its output; a kubeconfig read from a file through the dialog's button
// saves a cluster named after its context. Pictures go to QUORV_SCREENSHOT_DIR. Prints `N passed, M
// failed`; exits 1 on a failure and 77 when it cannot run here (no /usr/bin/python3 with aiohttp
// or no openssl; under CI that fails instead).
import { readFileSync, symlinkSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { gzipSync } from 'node:zlib';
import { startDbSuite } from './db-page.mjs';
import { kubeApiSkipReason, startKubeApi } from './k8s-peer.mjs';
import { assert, pageApi, shot, sleep, SLOW_MS, tempFolder, until } from './harness.mjs';
import { openDevopsSettings } from './devops-settings.mjs';

const created = '2024-05-01T08:00:00Z';
const meta = (namespace, name, extra = {}) => ({
	name,
	namespace,
	uid: `${namespace}-${name}`,
	creationTimestamp: created,
	resourceVersion: '1',
	...extra
});
const running = (name) => ({ name, ready: true, restartCount: 0, state: { running: { startedAt: created } } });
const pod = (namespace, name, { containers = ['app'], statuses, phase = 'Running', owner = null } = {}) => ({
	apiVersion: 'v1',
	kind: 'Pod',
	metadata: meta(namespace, name, owner ? { ownerReferences: [{ kind: owner[0], name: owner[1] }] } : {}),
	spec: { nodeName: 'node-1', containers: containers.map((c) => ({ name: c, image: 'busybox' })) },
	status: { phase, containerStatuses: statuses ?? containers.map(running) }
});

const WORLD = {
	tokens: ['good'],
	version: 'v1.32.0',
	objects: {
		namespaces: ['default', 'shop'].map((name) => ({
			apiVersion: 'v1',
			kind: 'Namespace',
			metadata: { name, creationTimestamp: created }
		})),
		nodes: [
			{
				apiVersion: 'v1',
				kind: 'Node',
				metadata: { name: 'node-1', creationTimestamp: created },
				status: { conditions: [{ type: 'Ready', status: 'True' }], nodeInfo: { kubeletVersion: 'v1.32.0' } }
			}
		],
		pods: [
			pod('shop', 'web-7d9f8-abcde', { owner: ['ReplicaSet', 'web-7d9f8'] }),
			pod('shop', 'worker', {
				containers: ['app', 'sidecar'],
				statuses: [
					running('app'),
					{ name: 'sidecar', ready: false, restartCount: 0, state: { running: { startedAt: created } } }
				]
			}),
			pod('shop', 'db-0', {
				owner: ['StatefulSet', 'db'],
				statuses: [{ name: 'app', ready: false, restartCount: 4, state: { waiting: { reason: 'CrashLoopBackOff' } } }]
			}),
			pod('default', 'solo', {
				phase: 'Succeeded',
				statuses: [
					{ name: 'app', ready: false, restartCount: 0, state: { terminated: { exitCode: 0, reason: 'Completed' } } }
				]
			})
		],
		deployments: [
			{
				apiVersion: 'apps/v1',
				kind: 'Deployment',
				metadata: meta('shop', 'web'),
				spec: { replicas: 3, template: { metadata: {}, spec: { containers: [{ name: 'app', image: 'shop/web:1' }] } } },
				status: { replicas: 3, readyReplicas: 3, availableReplicas: 3 }
			}
		],
		events: [
			{
				apiVersion: 'v1',
				kind: 'Event',
				metadata: meta('shop', 'db-0.1'),
				type: 'Warning',
				reason: 'BackOff',
				message: 'Back-off restarting failed container app',
				count: 4,
				lastTimestamp: created,
				involvedObject: { kind: 'Pod', name: 'db-0', namespace: 'shop' }
			}
		],
		configmaps: [
			{
				apiVersion: 'v1',
				kind: 'ConfigMap',
				metadata: meta('shop', 'web-config'),
				data: { greeting: 'hello', port: '8080' }
			}
		],
		secrets: [
			{
				apiVersion: 'v1',
				kind: 'Secret',
				metadata: meta('shop', 'db-password'),
				type: 'Opaque',
				data: { password: Buffer.from('s3cret-value').toString('base64') }
			}
		]
	}
};

WORLD.logs = {
	'shop/db-0': { container: 'app', lines: ['starting db\n', 'LOG-MARKER ready\n', 'fatal: disk full\n'], hold: true }
};

WORLD.pods_fs = {
	'shop/db-0': {
		programs: ['sh', 'tail', 'cat'],
		files: { '/var/log/db.log': 'db file one\ndb file two\n' },
		scan: 'o 24 1700000000 /var/log/db.log\n',
		append: ['db file three\n']
	}
};

// Helm keeps each revision as a Secret: the release's JSON, gzipped and in Base64, inside the
// Secret's own Base64.
const helmSecret = (revision, status, extra = {}) => {
	const release = {
		name: 'web',
		namespace: 'shop',
		version: revision,
		info: {
			status,
			last_deployed: `2024-05-0${revision}T10:00:00Z`,
			description: `Revision ${revision}`,
			notes: 'Visit http://web.shop'
		},
		chart: { metadata: { name: 'web', version: `1.${revision}.0`, appVersion: '2.0' }, values: { replicas: 1 } },
		config: { replicas: revision + 1 },
		manifest: '---\nkind: Deployment\nmetadata:\n  name: web\n',
		...extra
	};
	const encoded = gzipSync(Buffer.from(JSON.stringify(release))).toString('base64');
	return {
		apiVersion: 'v1',
		kind: 'Secret',
		type: 'helm.sh/release.v1',
		metadata: meta('shop', `sh.helm.release.v1.web.v${revision}`, {
			labels: { owner: 'helm', name: 'web', version: String(revision) }
		}),
		data: { release: Buffer.from(encoded).toString('base64') }
	};
};
WORLD.objects.secrets.push(helmSecret(1, 'superseded'), helmSecret(2, 'deployed'));

// The stand-in helm of tests/peers on the back end's PATH: it records its arguments and its
// kubeconfig's mode, and answers what answer.json says.
const helmDir = tempFolder('quorv-k8s-helm-');
symlinkSync(resolve(import.meta.dirname, '..', '..', 'tests', 'peers', 'fake_helm.py'), join(helmDir, 'helm'));
writeFileSync(join(helmDir, 'answer.json'), JSON.stringify({ stdout: 'Rollback was a success! Happy Helming!\n' }));
process.env.QUORV_FAKE_HELM_DIR = helmDir;
process.env.PATH = `${helmDir}:${process.env.PATH}`;

const skipReason = process.env.QUORV_COMMAND ? kubeApiSkipReason() : 'QUORV_COMMAND is not set';
const suite = await startDbSuite('kubernetes', skipReason);
const { check } = suite;
const api = suite.keep(await startKubeApi(WORLD));

await suite.run(async () => {
	const page = await suite.openPage();
	const call = pageApi(page);
	const kpage = page.getByTestId('kubernetes-page');
	const row = (name) => kpage.locator(`[data-testid="k8s-row"][data-name="${name}"]`);
	const detail = kpage.getByTestId('k8s-detail');
	const deployment = () => api.world().objects.deployments[0];

	await check('Settings → DevOps lists Kubernetes; its switch adds the Kubernetes page', async () => {
		const dialog = await openDevopsSettings(page);
		const devops = dialog.getByTestId('devops-kubernetes');
		await devops.getByText('Built into Quorv, nothing to install').waitFor();
		await devops.getByRole('switch').click();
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
		await kpage.waitFor({ timeout: SLOW_MS });
	});

	await check('a pasted kubeconfig lists its context and saves as a cluster', async () => {
		await kpage.getByTestId('k8s-welcome').waitFor();
		await kpage.getByTestId('k8s-add-first').click();
		const dialog = page.getByTestId('k8s-cluster-dialog');
		await dialog.getByTestId('k8s-kubeconfig').fill(api.kubeconfig({ context: 'fake-admin' }));
		await until(
			async () => (await dialog.getByTestId('k8s-context').inputValue()) === 'fake-admin',
			SLOW_MS,
			'the context to be listed'
		);
		await dialog.getByTestId('k8s-name').fill('Fake cluster');
		await shot(page, 'kubernetes-cluster-dialog');
		await page.getByTestId('k8s-save-cluster').click();
		await dialog.waitFor({ state: 'detached' });
		await page.getByText('Cluster saved').first().waitFor();
		const clusters = await call('k8s.k8sClusters');
		assert(
			clusters.length === 1 && clusters[0].name === 'Fake cluster' && clusters[0].context === 'fake-admin',
			JSON.stringify(clusters)
		);
	});

	await check("the page connects in the context's namespace and shows the server's version", async () => {
		await kpage.getByTestId('k8s-status').getByText('Connected · Kubernetes v1.32.0').waitFor({ timeout: SLOW_MS });
		const picker = kpage.getByTestId('k8s-namespace-picker');
		assert((await picker.inputValue()) === 'default', await picker.inputValue());
		await picker.locator('option', { hasText: 'shop' }).waitFor({ state: 'attached' });
		await picker.selectOption('');
		const last = await page.evaluate(() => JSON.parse(localStorage.getItem('quorv.k8s.last')));
		assert(last.namespace === '', JSON.stringify(last));
	});

	await check('the overview names the problems: the crash loop and the pod with a container not ready', async () => {
		const attention = kpage.getByTestId('k8s-needs-attention');
		await attention.waitFor({ timeout: SLOW_MS });
		await attention.getByText('shop/db-0').waitFor();
		await attention.getByText('shop/worker').waitFor();
		await kpage.getByText('1 of 1 nodes ready').waitFor();
		// The counts read as sentences for one as for many.
		const overview = (await kpage.getByTestId('k8s-overview').innerText()).replace(/\s+/g, ' ');
		const wrong = overview.match(/\b1 (things|pods|workloads)\b/g);
		assert(!wrong, `the overview says ${wrong} (${overview})`);
		assert(/\d+ pods? with problems, \d+ workloads? not ready/.test(overview), overview);
		console.log(`overview counts: ${overview.match(/\d+ pods? with problems, \d+ workloads? not ready/)?.[0]}`);
		await shot(page, 'kubernetes-overview');
	});

	await check(
		'pods show their pills grouped by namespace; Problems only keeps 1/2 ready and the crash loop',
		async () => {
			await kpage.getByTestId('k8s-view-pods').click();
			await row('db-0').getByTestId('status-pill').getByText('Crash loop (4 restarts)').waitFor({ timeout: SLOW_MS });
			assert(
				(await row('db-0').getByTestId('status-pill').getAttribute('data-tone')) === 'bad',
				'the crash loop is not bad'
			);
			await row('web-7d9f8-abcde').getByTestId('status-pill').getByText('Running').waitFor();
			await row('solo').getByTestId('status-pill').getByText('Completed').waitFor();
			const groups = await kpage.getByTestId('k8s-group').allInnerTexts();
			assert(groups.map((g) => g.replace(/\s+/g, ' ').trim()).join('|') === 'default 1|shop 3', groups.join('|'));
			await kpage.getByTestId('k8s-problems-only').check();
			await until(async () => (await kpage.getByTestId('k8s-row').count()) === 2, SLOW_MS, 'two problem pods');
			await row('worker').waitFor();
			await row('db-0').waitFor();
			await shot(page, 'kubernetes-pods-problems');
			await kpage.getByTestId('k8s-problems-only').uncheck();
		}
	);

	await check("a pod's Overview says why it fails; its Logs tab follows the pod's log", async () => {
		await row('db-0').locator('button.main').click();
		await detail
			.getByTestId('k8s-pod-hint')
			.getByText(/keeps exiting/)
			.waitFor();
		await detail.getByTestId('k8s-tab-logs').click();
		const viewer = detail.getByTestId('log-viewer');
		await viewer.waitFor();
		const lines = () =>
			viewer.getByTestId('log-lines').evaluate((el) => [...el.querySelectorAll('.line')].map((l) => l.textContent));
		await until(async () => (await lines()).includes('fatal: disk full'), SLOW_MS, 'the log lines');
		assert((await lines()).join('|') === 'starting db|LOG-MARKER ready|fatal: disk full', (await lines()).join('|'));
		const asked = api.requests().filter((r) => r.path === '/api/v1/namespaces/shop/pods/db-0/log');
		assert(
			asked.length >= 1 && asked.at(-1).query === 'container=app&follow=true&tailLines=500',
			JSON.stringify(asked)
		);
		await shot(page, 'kubernetes-pod-logs');
	});

	await check("a file inside the pod's container is picked and followed", async () => {
		await detail.getByTestId('logsrc-select').selectOption('custom');
		const picker = detail.getByTestId('file-picker');
		const file = picker.locator('label.file', { hasText: '/var/log/db.log' }).first();
		await file.waitFor({ timeout: SLOW_MS });
		await file.getByRole('checkbox').check();
		await picker.getByTestId('logsrc-show').click();
		const viewer = detail.getByTestId('log-viewer');
		const lines = () =>
			viewer.getByTestId('log-lines').evaluate((el) => [...el.querySelectorAll('.line')].map((l) => l.textContent));
		await until(async () => (await lines()).includes('db file three'), SLOW_MS, 'the followed file');
		assert((await lines()).includes('db file one'), (await lines()).join('|'));
		await detail.getByRole('button', { name: 'Close details' }).click();
	});

	await check('deleting a bare pod asks first, then it is gone', async () => {
		await row('solo').locator('button.main').click();
		await detail.getByTestId('k8s-pod-delete').click();
		const dialog = page.getByRole('dialog', { name: 'Delete pod' });
		await dialog.getByText('This pod has no owner').waitFor();
		await dialog.getByRole('button', { name: 'Delete', exact: true }).click();
		await until(
			() => !api.world().objects.pods.some((p) => p.metadata.name === 'solo'),
			SLOW_MS,
			'the pod to be deleted'
		);
		await until(async () => (await row('solo').count()) === 0, SLOW_MS, 'the row to go');
	});

	await check('scaling web from 3 to 0 asks, shows the banner, and Restore brings back 3', async () => {
		await kpage.getByTestId('k8s-view-workloads').click();
		await row('web').locator('button.main').click();
		await detail.getByTestId('k8s-scale-input').fill('0');
		await detail.getByTestId('k8s-scale-apply').click();
		const dialog = page.getByRole('dialog', { name: 'Scale web' });
		await dialog.getByText('web goes from 3 replicas to 0').waitFor();
		await dialog.getByRole('button', { name: 'Scale', exact: true }).click();
		await until(() => deployment().spec.replicas === 0, SLOW_MS, 'the deployment to be scaled to 0');
		await kpage.getByTestId('k8s-scaled-banner').getByText('web is scaled to zero (it had 3).').waitFor();
		await row('web').getByTestId('status-pill').getByText('Scaled to zero').waitFor({ timeout: SLOW_MS });
		await shot(page, 'kubernetes-scaled-zero');
		await kpage.getByTestId('k8s-restore').click();
		await until(() => deployment().spec.replicas === 3, SLOW_MS, 'the deployment to be back at 3');
		await kpage.getByTestId('k8s-scaled-banner').waitFor({ state: 'detached' });
	});

	await check('Restart stamps the pod template', async () => {
		await detail.getByTestId('k8s-restart').click();
		await until(
			() =>
				/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/.test(
					deployment().spec.template.metadata.annotations?.['kubectl.kubernetes.io/restartedAt'] ?? ''
				),
			SLOW_MS,
			'the restart stamp'
		);
		await detail.getByRole('button', { name: 'Close details' }).click();
	});

	await check("an event's object link opens the pods with its name as search", async () => {
		await kpage.getByTestId('k8s-view-events').click();
		await kpage.getByTestId('k8s-event-link').getByText('Pod/db-0').click();
		await until(async () => (await kpage.getByTestId('k8s-search').inputValue()) === 'db-0', SLOW_MS, 'the search');
		await until(async () => (await kpage.getByTestId('k8s-row').count()) === 1, SLOW_MS, 'one pod');
	});

	await check("a Secret's YAML is masked first, and Reveal shows the text and its decoded values", async () => {
		await kpage.getByTestId('k8s-view-secrets').click();
		await row('db-password').locator('button.main').click();
		await detail.getByText('Secret values are never loaded for the list').waitFor();
		await detail.getByTestId('k8s-tab-yaml').click();
		const yaml = detail.getByTestId('k8s-yaml');
		const encoded = Buffer.from('s3cret-value').toString('base64');
		await yaml.getByTestId('k8s-secret-warning').waitFor({ timeout: SLOW_MS });
		const masked = await yaml.getByTestId('k8s-yaml-text').innerText();
		assert(masked.includes('password: ••••••••') && !masked.includes(encoded), masked);
		await shot(page, 'kubernetes-secret-masked');
		await yaml.getByTestId('k8s-secret-reveal').click();
		await yaml.getByTestId('k8s-secret-values').getByText('s3cret-value').waitFor();
		assert(
			(await yaml.getByTestId('k8s-yaml-text').innerText()).includes(encoded),
			'the revealed text lacks the value'
		);
		await shot(page, 'kubernetes-secret-revealed');
		await detail.getByRole('button', { name: 'Close details' }).click();
	});

	await check('an edit of an object changed meanwhile shows the conflict panel; after Reload it saves', async () => {
		await kpage.getByTestId('k8s-view-configmaps').click();
		await row('web-config').locator('button.main').click();
		await detail.getByTestId('k8s-tab-yaml').click();
		const yaml = detail.getByTestId('k8s-yaml');
		await yaml.getByTestId('k8s-yaml-text').waitFor({ timeout: SLOW_MS });
		const edit = async () => {
			await yaml.getByTestId('k8s-yaml-edit').click();
			const editor = yaml.getByTestId('k8s-yaml-editor');
			await editor.fill((await editor.inputValue()).replace('hello', 'hi there'));
		};
		await edit();
		// Someone else changes the object after it was read.
		const world = api.world();
		world.objects.configmaps[0].metadata.resourceVersion = '7';
		api.setWorld(world);
		await yaml.getByTestId('k8s-yaml-save').click();
		const conflict = yaml.getByTestId('k8s-conflict');
		await conflict.getByText('Changed in the meantime').waitFor({ timeout: SLOW_MS });
		await shot(page, 'kubernetes-yaml-conflict');
		await conflict.getByTestId('k8s-conflict-reload').click();
		await until(
			async () => /resourceVersion: ["']?7["']?\n/.test(await yaml.getByTestId('k8s-yaml-text').innerText()),
			SLOW_MS,
			'the reloaded text'
		);
		await edit();
		await yaml.getByTestId('k8s-yaml-save').click();
		await page.getByText('Saved', { exact: true }).first().waitFor({ timeout: SLOW_MS });
		await until(() => api.world().objects.configmaps[0].data.greeting === 'hi there', SLOW_MS, 'the stored change');
		assert(api.world().objects.configmaps[0].data.port === '8080', 'the number-like string changed');
		await detail.getByRole('button', { name: 'Close details' }).click();
	});

	await check('a Helm release shows its detail, and a rollback asks, runs helm here and shows its output', async () => {
		await kpage.getByTestId('k8s-view-helm').click();
		await row('web').waitFor({ timeout: SLOW_MS });
		await row('web').getByTestId('status-pill').getByText('Deployed').waitFor();
		await row('web').locator('button.main').click();
		const overview = detail.getByTestId('k8s-helm-overview');
		await overview.getByText('web-1.2.0').waitFor({ timeout: SLOW_MS });
		await detail.getByText('Visit http://web.shop').waitFor();
		await detail.getByTestId('k8s-tab-history').click();
		await until(async () => (await detail.getByTestId('k8s-helm-revision').count()) === 2, SLOW_MS, 'two revisions');
		await detail.getByTestId('k8s-helm-revision').first().getByText('current').waitFor();
		await detail.getByTestId('k8s-tab-values').click();
		await detail.getByText('replicas: 3').waitFor();
		await shot(page, 'kubernetes-helm-detail');
		await detail.getByTestId('k8s-helm-rollback').click();
		const dialog = page.getByRole('dialog', { name: 'Roll back web from revision 2 to 1' });
		await dialog.getByText('helm runs on this computer.').waitFor();
		await dialog.getByRole('button', { name: 'Roll back', exact: true }).click();
		const output = detail.getByTestId('k8s-helm-output');
		await output.getByText('Rollback was a success! Happy Helming!').waitFor({ timeout: SLOW_MS });
		const calls = readFileSync(join(helmDir, 'calls.jsonl'), 'utf8')
			.trim()
			.split('\n')
			.map((line) => JSON.parse(line));
		const { args, mode } = calls.at(-1);
		assert(
			args.slice(0, 4).join(' ') === 'rollback web 1 --wait' &&
				args.includes('--kube-context') &&
				args[args.indexOf('--kube-context') + 1] === 'fake-admin',
			args.join(' ')
		);
		assert(mode === '600', `the kubeconfig helm got has mode ${mode}`);
		await shot(page, 'kubernetes-helm-rollback');
	});

	await check(
		"a kubeconfig read from a file through the dialog's button saves a cluster named after its context",
		async () => {
			const file = join(helmDir, 'config');
			writeFileSync(file, api.kubeconfig({ context: 'file-admin' }));
			await kpage.getByTestId('k8s-add-cluster').click();
			const dialog = page.getByTestId('k8s-cluster-dialog');
			const [chooser] = await Promise.all([
				page.waitForEvent('filechooser'),
				dialog.getByRole('button', { name: 'Read from a file' }).click()
			]);
			await chooser.setFiles(file);
			await until(
				async () => (await dialog.getByTestId('k8s-context').inputValue()) === 'file-admin',
				SLOW_MS,
				'the context of the file to be listed'
			);
			assert((await dialog.getByTestId('k8s-name').inputValue()) === '', 'the file filled in a name');
			await shot(page, 'kubernetes-cluster-from-file');
			await page.getByTestId('k8s-save-cluster').click();
			await dialog.waitFor({ state: 'detached' });
			const clusters = await call('k8s.k8sClusters');
			const saved = clusters.find((c) => c.context === 'file-admin');
			assert(saved?.name === 'file-admin', JSON.stringify(clusters));
		}
	);

	await sleep(500);
});
