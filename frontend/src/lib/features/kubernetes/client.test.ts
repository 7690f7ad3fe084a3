import { beforeEach, describe, expect, it, vi } from 'vitest';

// The Kubernetes commands the page calls, recorded; opens can be held to answer out of order.
const backend = vi.hoisted(() => ({
	calls: [] as string[][],
	held: new Map<string, () => void>(),
	hold: new Set<string>(),
	namespacesFail: false
}));

vi.mock('./api', () => {
	const cluster = (id: string, lastUsedAt: number) => ({
		id,
		name: id,
		context: 'ctx',
		server: 'https://127.0.0.1:6443',
		user: 'u',
		route: { kind: 'direct' },
		environment: 'none',
		readOnly: false,
		namespace: null,
		lastUsedAt
	});
	const list =
		(name: string) =>
		async (...args: unknown[]) => {
			backend.calls.push([name, ...args.map(String)]);
			return [];
		};
	return {
		kubeApi: {
			clusters: async () => [cluster('old', 1), cluster('recent', 9)],
			open: async (id: string) => {
				backend.calls.push(['open', id]);
				if (backend.hold.has(id)) await new Promise<void>((resolve) => backend.held.set(id, resolve));
				return { key: `key-${id}`, version: 'v1.32.0', namespace: `ns-${id}`, readOnly: false };
			},
			close: async (key: string) => {
				backend.calls.push(['close', key]);
				return null;
			},
			namespaces: async (key: string) => {
				backend.calls.push(['namespaces', key]);
				if (backend.namespacesFail) throw new Error('forbidden (403)');
				return ['default', 'shop'];
			},
			pods: list('pods'),
			workloads: list('workloads'),
			events: list('events'),
			objects: list('objects')
		}
	};
});

const storage = new Map<string, string>();
vi.stubGlobal('localStorage', {
	getItem: (key: string) => storage.get(key) ?? null,
	setItem: (key: string, value: string) => void storage.set(key, value),
	removeItem: (key: string) => void storage.delete(key)
});

const fresh = async () => {
	vi.resetModules();
	return (await import('./client.svelte')).kube;
};

beforeEach(() => {
	backend.calls = [];
	backend.held.clear();
	backend.hold.clear();
	backend.namespacesFail = false;
	storage.clear();
});

describe('choosing and opening clusters', () => {
	it('opens the most recently used cluster in its default namespace and remembers the position', async () => {
		const kube = await fresh();
		await kube.load();
		expect(kube.clusterId).toBe('recent');
		expect(kube.namespace).toBe('ns-recent');
		expect(JSON.parse(storage.get('quorv.k8s.last') ?? '')).toEqual({ cluster: 'recent', namespace: 'ns-recent' });
		expect(kube.namespaces).toEqual(['default', 'shop']);
		expect(backend.calls).toContainEqual(['pods', 'key-recent', 'ns-recent']);
	});

	it('opens the remembered cluster in the remembered namespace, all namespaces included', async () => {
		storage.set('quorv.k8s.last', JSON.stringify({ cluster: 'old', namespace: '' }));
		const kube = await fresh();
		await kube.load();
		expect([kube.clusterId, kube.namespace]).toEqual(['old', '']);
		expect(backend.calls).toContainEqual(['pods', 'key-old', 'null']);
	});

	it("a remembered namespace of another cluster is not taken; the cluster's default is", async () => {
		storage.set('quorv.k8s.last', JSON.stringify({ cluster: 'old', namespace: 'shop' }));
		const kube = await fresh();
		await kube.load();
		await kube.open('recent');
		expect(kube.namespace).toBe('ns-recent');
		expect(backend.calls).toContainEqual(['close', 'key-old']);
	});

	it('when the namespaces cannot be listed the list holds the current one only', async () => {
		backend.namespacesFail = true;
		const kube = await fresh();
		await kube.load();
		expect(kube.namespaces).toEqual(['ns-recent']);
	});

	it('only the latest open counts: an earlier answer is closed and dropped', async () => {
		const kube = await fresh();
		backend.hold.add('old');
		const first = kube.open('old');
		await vi.waitFor(() => expect(backend.held.has('old')).toBe(true));
		await kube.open('recent');
		backend.held.get('old')?.();
		await first;
		expect(kube.conn?.key).toBe('key-recent');
		expect(backend.calls).toContainEqual(['close', 'key-old']);
	});

	it('cluster-wide views list without a namespace', async () => {
		const kube = await fresh();
		await kube.load();
		kube.showView('nodes');
		await vi.waitFor(() => expect(backend.calls).toContainEqual(['objects', 'key-recent', 'Node', 'null']));
		kube.showView('secrets');
		await vi.waitFor(() => expect(backend.calls).toContainEqual(['objects', 'key-recent', 'Secret', 'ns-recent']));
	});
});
