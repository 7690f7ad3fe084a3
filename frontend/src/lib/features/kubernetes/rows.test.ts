import { describe, expect, it } from 'vitest';
import type { EventRow, PodRow } from '$lib/api/generated/contract';
import { overviewFacts } from './overview';
import { PAGE_ROWS, eventRows, filterRows, pageRows, podRows, sortRows } from './rows';
import { objectLink, viewOfKind } from './views';
import { ownedBy } from './workloads';

const t = (key: string) => key;

const pod = (name: string, namespace: string, status = 'Running', ready = '1/1', created: string | null = null) =>
	({ name, namespace, ready, status, restarts: 0, created, node: '', containers: ['c'], owner: null }) as PodRow;

describe('lists', () => {
	const rows = podRows(
		[
			pod('web-1', 'shop', 'Running', '1/2', '2024-05-01T10:00:00Z'),
			pod('api', 'shop', 'Running', '1/1', '2024-05-03T10:00:00Z'),
			pod('db', 'data', 'CrashLoopBackOff', '0/1', '2024-05-02T10:00:00Z'),
			pod('job', 'data', 'Pending', '0/1', null)
		],
		t
	);

	it('identifies rows as Kind/namespace/name', () => {
		expect(rows.map((r) => r.id)).toEqual(['Pod/shop/web-1', 'Pod/shop/api', 'Pod/data/db', 'Pod/data/job']);
	});

	it('"Problems only" keeps problem rows where it applies, search matches names', () => {
		expect(filterRows(rows, 'pods', '', true).map((r) => r.name)).toEqual(['web-1', 'db']);
		expect(filterRows(rows, 'pods', 'WEB', false).map((r) => r.name)).toEqual(['web-1']);
		expect(filterRows(rows, 'secrets', '', true)).toHaveLength(4);
	});

	it('sorts by namespace and name, newest first, or problems first', () => {
		expect(sortRows(rows, 'name').map((r) => r.name)).toEqual(['db', 'job', 'api', 'web-1']);
		expect(sortRows(rows, 'newest').map((r) => r.name)).toEqual(['api', 'db', 'web-1', 'job']);
		expect(sortRows(rows, 'problems').map((r) => r.name)).toEqual(['db', 'job', 'api', 'web-1']);
	});

	it('groups all namespaces under headings with their counts', () => {
		const { groups, left } = pageRows(sortRows(rows, 'name'), PAGE_ROWS, true);
		expect(groups.map((g) => [g.namespace, g.count, g.rows.length])).toEqual([
			['data', 2, 2],
			['shop', 2, 2]
		]);
		expect(left).toBe(0);
	});

	it('with all namespaces, 301 pods show 300 and one left', () => {
		const many = podRows(
			Array.from({ length: 301 }, (_, i) => pod(`p${i}`, i % 2 ? 'a' : 'b')),
			t
		);
		const { groups, left } = pageRows(many, PAGE_ROWS, true);
		expect(groups.reduce((n, g) => n + g.rows.length, 0)).toBe(300);
		expect(groups.map((g) => g.count)).toEqual([151, 150]);
		expect(left).toBe(1);
		expect(pageRows(many, PAGE_ROWS * 2, false).left).toBe(0);
	});

	it('events are matched by their text too, and warnings are the problems', () => {
		const events: EventRow[] = [
			{
				kind: 'Warning',
				reason: 'BackOff',
				object: 'Pod/db',
				message: 'Back-off restarting',
				count: 3,
				last: null,
				namespace: 'data'
			},
			{
				kind: 'Normal',
				reason: 'Pulled',
				object: 'Pod/api',
				message: 'image pulled',
				count: 1,
				last: null,
				namespace: 'shop'
			}
		];
		const list = eventRows(events, t);
		expect(filterRows(list, 'events', 'restarting', false).map((r) => r.name)).toEqual(['Pod/db']);
		expect(filterRows(list, 'events', '', true).map((r) => r.name)).toEqual(['Pod/db']);
	});
});

describe('links and owners', () => {
	it("an event's object opens its kind's view", () => {
		expect(objectLink('Pod/web-1')).toEqual({ kind: 'Pod', name: 'web-1' });
		expect(objectLink('nothing')).toBeNull();
		expect(viewOfKind('Pod')).toBe('pods');
		expect(viewOfKind('Deployment')).toBe('workloads');
		expect(viewOfKind('Secret')).toBe('secrets');
		expect(viewOfKind('Lease')).toBeNull();
	});

	it("a Deployment owns its ReplicaSets' pods, other workloads their own", () => {
		expect(ownedBy({ owner: 'ReplicaSet/web-7d9f8' }, 'Deployment', 'web')).toBe(true);
		expect(ownedBy({ owner: 'ReplicaSet/web-api-7d9f8' }, 'Deployment', 'web')).toBe(false);
		expect(ownedBy({ owner: 'StatefulSet/db' }, 'StatefulSet', 'db')).toBe(true);
		expect(ownedBy({ owner: null }, 'DaemonSet', 'x')).toBe(false);
	});
});

describe('the overview', () => {
	it('counts running and problem pods, not-ready workloads, ready nodes and warnings', () => {
		const facts = overviewFacts(
			[pod('a', 'x'), pod('b', 'x', 'Running', '1/2'), pod('c', 'x', 'CrashLoopBackOff', '0/1')],
			[
				{ kind: 'Deployment', name: 'w', namespace: 'x', desired: 3, ready: 1, available: 1, created: null, images: [] }
			],
			[{ kind: 'Warning', reason: 'BackOff', object: 'Pod/c', message: '', count: 1, last: null, namespace: 'x' }],
			[
				{ kind: 'Node', name: 'n1', namespace: '', created: null, summary: 'Ready v1.32.0' },
				{ kind: 'Node', name: 'n2', namespace: '', created: null, summary: 'NotReady v1.32.0' }
			],
			t
		);
		expect(facts).toMatchObject({ totalPods: 3, runningPods: 2, problemPods: 2, notReadyWorkloads: 1 });
		expect(facts.nodes).toEqual({ ready: 1, total: 2 });
		expect(facts.warnings).toHaveLength(1);
		expect(facts.problems.map((p) => p.id)).toEqual(['Pod/x/b', 'Pod/x/c', 'Deployment/x/w']);
		expect(overviewFacts([], [], [], null, t).nodes).toBeNull();
	});
});
