// The rows of the Kubernetes page's lists: one shape for pods, workloads, objects, events and Helm
// releases (identity "<Kind>/<namespace>/<name>", pill, problem flag, time), the search and
// "Problems only" filters, the three orders, the namespace groups and the first 300 rows.
import type { EventRow, ObjectRow, PodRow, WorkloadRow } from '$lib/api/generated/contract';
import type { Pill } from '$lib/features/devops/pills';
import type { Translate } from '$lib/features/devops/translate';
import type { HelmRelease } from './helm-types';
import {
	TONE_ORDER,
	eventIsProblem,
	eventPill,
	helmIsProblem,
	helmPill,
	nodeIsProblem,
	nodePill,
	podIsProblem,
	podPill,
	workloadIsProblem,
	workloadPill
} from './pills';
import { PROBLEM_VIEWS, type View } from './views';

export const PAGE_ROWS = 300;

export type RowData =
	| { type: 'pod'; pod: PodRow }
	| { type: 'workload'; workload: WorkloadRow }
	| { type: 'object'; object: ObjectRow }
	| { type: 'event'; event: EventRow }
	| { type: 'helm'; release: HelmRelease };

export interface Row {
	id: string;
	kind: string;
	name: string;
	namespace: string;
	pill: Pill | null;
	problem: boolean;
	/** Milliseconds since 1970 of its creation (Helm: last update); null when unknown. */
	time: number | null;
	/** What the search looks in besides the name. */
	text: string;
	data: RowData;
}

const timeOf = (value: string | null | undefined): number | null => {
	if (!value) return null;
	const at = Date.parse(value);
	return Number.isFinite(at) ? at : null;
};

export const rowId = (kind: string, namespace: string, name: string) => `${kind}/${namespace}/${name}`;

export function podRows(pods: readonly PodRow[], t: Translate): Row[] {
	return pods.map((pod) => ({
		id: rowId('Pod', pod.namespace, pod.name),
		kind: 'Pod',
		name: pod.name,
		namespace: pod.namespace,
		pill: podPill(pod, t),
		problem: podIsProblem(pod, t),
		time: timeOf(pod.created),
		text: '',
		data: { type: 'pod', pod }
	}));
}

export function workloadRows(workloads: readonly WorkloadRow[], t: Translate): Row[] {
	return workloads.map((workload) => ({
		id: rowId(workload.kind, workload.namespace, workload.name),
		kind: workload.kind,
		name: workload.name,
		namespace: workload.namespace,
		pill: workloadPill(workload, t),
		problem: workloadIsProblem(workload),
		time: timeOf(workload.created),
		text: '',
		data: { type: 'workload', workload }
	}));
}

export function objectRows(objects: readonly ObjectRow[], t: Translate): Row[] {
	return objects.map((object) => {
		const node = object.kind === 'Node';
		return {
			id: rowId(object.kind, object.namespace, object.name),
			kind: object.kind,
			name: object.name,
			namespace: object.namespace,
			pill: node ? nodePill(object.summary, t) : null,
			problem: node && nodeIsProblem(object.summary),
			time: timeOf(object.created),
			text: '',
			data: { type: 'object', object }
		};
	});
}

export function eventRows(events: readonly EventRow[], t: Translate): Row[] {
	return events.map((event, i) => ({
		id: `Event/${event.namespace}/${event.object}/${event.reason}/${i}`,
		kind: 'Event',
		name: event.object,
		namespace: event.namespace,
		pill: eventPill(event.kind, t),
		problem: eventIsProblem(event.kind),
		time: timeOf(event.last),
		text: `${event.reason} ${event.message}`,
		data: { type: 'event', event }
	}));
}

export function helmRows(releases: readonly HelmRelease[], t: Translate): Row[] {
	return releases.map((release) => ({
		id: rowId('Helm', release.namespace, release.name),
		kind: 'Helm',
		name: release.name,
		namespace: release.namespace,
		pill: helmPill(release.status, t),
		problem: helmIsProblem(release.status),
		time: timeOf(release.updated),
		text: '',
		data: { type: 'helm', release }
	}));
}

/** The rows the search (names; events also their text) and "Problems only" leave. */
export function filterRows(rows: readonly Row[], view: View, query: string, problemsOnly: boolean): Row[] {
	const needle = query.trim().toLowerCase();
	const problems = problemsOnly && PROBLEM_VIEWS.includes(view);
	return rows.filter(
		(row) =>
			(!problems || row.problem) &&
			(!needle || row.name.toLowerCase().includes(needle) || row.text.toLowerCase().includes(needle))
	);
}

export type Order = 'name' | 'newest' | 'problems';
export const ORDERS: readonly Order[] = ['name', 'newest', 'problems'];

const byName = (a: Row, b: Row) => a.namespace.localeCompare(b.namespace) || a.name.localeCompare(b.name);

export function sortRows(rows: readonly Row[], order: Order): Row[] {
	const sorted = [...rows];
	if (order === 'name') sorted.sort(byName);
	else if (order === 'newest') sorted.sort((a, b) => (b.time ?? -Infinity) - (a.time ?? -Infinity) || byName(a, b));
	else
		sorted.sort(
			(a, b) => TONE_ORDER[a.pill?.tone ?? 'ok'] - TONE_ORDER[b.pill?.tone ?? 'ok'] || a.name.localeCompare(b.name)
		);
	return sorted;
}

export interface RowGroup {
	/** The namespace heading; null when the rows are not grouped. */
	namespace: string | null;
	/** Rows of the group in the whole list (shown or not). */
	count: number;
	rows: Row[];
}

/**
 * The first `limit` rows, grouped under their namespaces (in order of first appearance) when all
 * namespaces are shown; `left` counts the rows not shown yet.
 */
export function pageRows(rows: readonly Row[], limit: number, grouped: boolean): { groups: RowGroup[]; left: number } {
	const shown = rows.slice(0, limit);
	const left = Math.max(0, rows.length - shown.length);
	if (!grouped) return { groups: [{ namespace: null, count: rows.length, rows: shown }], left };
	const counts = new Map<string, number>();
	for (const row of rows) counts.set(row.namespace, (counts.get(row.namespace) ?? 0) + 1);
	const groups = new Map<string, RowGroup>();
	for (const row of shown) {
		let group = groups.get(row.namespace);
		if (!group) {
			group = { namespace: row.namespace, count: counts.get(row.namespace) ?? 0, rows: [] };
			groups.set(row.namespace, group);
		}
		group.rows.push(row);
	}
	return { groups: [...groups.values()], left };
}
