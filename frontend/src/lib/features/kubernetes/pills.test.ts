import { describe, expect, it } from 'vitest';
import type { PodRow } from '$lib/api/generated/contract';
import { eventPill, helmIsProblem, helmPill, nodePill, podIsProblem, podPill, workloadPill } from './pills';

const t = (key: string, values?: Record<string, string | number>) =>
	values ? `${key}(${Object.values(values).join(',')})` : key;

const pod = (status: string, ready = '1/1', restarts = 0): PodRow => ({
	name: 'p',
	namespace: 'default',
	ready,
	status,
	restarts,
	created: null,
	node: 'n1',
	containers: ['c'],
	owner: null
});

describe('pod pills', () => {
	it.each([
		['Running', 0, 'ok', 'status.running'],
		['Completed', 0, 'idle', 'k8s.pill_completed'],
		['Succeeded', 0, 'idle', 'k8s.pill_completed'],
		['Pending', 0, 'busy', 'k8s.pill_starting'],
		['ContainerCreating', 0, 'busy', 'k8s.pill_starting'],
		['PodInitializing', 0, 'busy', 'k8s.pill_starting'],
		['Terminating', 0, 'busy', 'k8s.pill_stopping'],
		['CrashLoopBackOff', 7, 'bad', 'status.crash_loop(7)'],
		['ImagePullBackOff', 0, 'bad', 'k8s.pill_image'],
		['ErrImagePull', 0, 'bad', 'k8s.pill_image'],
		['InvalidImageName', 0, 'bad', 'k8s.pill_image'],
		['OOMKilled', 0, 'bad', 'k8s.pill_oom'],
		['Error', 0, 'bad', 'k8s.pill_error'],
		['Error', 3, 'bad', 'status.crash_loop(3)'],
		['Failed', 2, 'bad', 'status.crash_loop(2)'],
		['CreateContainerConfigError', 0, 'bad', 'k8s.pill_config'],
		['CreateContainerError', 0, 'bad', 'k8s.pill_config'],
		['Evicted', 0, 'bad', 'k8s.pill_evicted'],
		['Init:0/2', 0, 'busy', 'k8s.pill_initialising'],
		['Init:CrashLoopBackOff', 0, 'busy', 'k8s.pill_initialising'],
		['Signal:9', 0, 'warn', 'Signal:9']
	])('%s with %i restarts is %s %s', (status, restarts, tone, label) => {
		expect(podPill(pod(status, '0/1', restarts), t)).toEqual({ tone, label, raw: status });
	});

	it('a running pod with fewer containers ready than it has is a problem; all ready is not', () => {
		expect(podIsProblem(pod('Running', '1/2'), t)).toBe(true);
		expect(podIsProblem(pod('Running', '2/2'), t)).toBe(false);
		expect(podIsProblem(pod('Completed', '0/1'), t)).toBe(false);
		expect(podIsProblem(pod('Pending', '0/1'), t)).toBe(false);
		expect(podIsProblem(pod('Signal:9', '1/1'), t)).toBe(true);
	});
});

describe('other pills', () => {
	it.each([
		[0, 0, 'idle', 'k8s.pill_scaled_zero'],
		[3, 3, 'ok', 'k8s.pill_ready_of(3,3)'],
		[3, 4, 'ok', 'k8s.pill_ready_of(4,3)'],
		[3, 0, 'bad', 'k8s.pill_ready_of(0,3)'],
		[3, 1, 'warn', 'k8s.pill_ready_of(1,3)']
	])('a workload wanting %i with %i ready is %s', (desired, ready, tone, label) => {
		expect(workloadPill({ desired, ready }, t)).toMatchObject({ tone, label });
	});

	it('nodes go by the first word of their summary', () => {
		expect(nodePill('Ready v1.32.0', t).tone).toBe('ok');
		expect(nodePill('NotReady v1.32.0', t).tone).toBe('bad');
		expect(nodePill('Unknown v1.32.0', t)).toMatchObject({ tone: 'warn', label: 'k8s.pill_unknown' });
	});

	it.each([
		['deployed', 'ok', false],
		['superseded', 'idle', false],
		['failed', 'bad', true],
		['uninstalled', 'idle', true],
		['pending-upgrade', 'busy', true],
		['pending-rollback', 'busy', true]
	])('a Helm release %s is %s (a problem: %s)', (status, tone, problem) => {
		expect(helmPill(status, t).tone).toBe(tone);
		expect(helmIsProblem(status)).toBe(problem);
	});

	it('warning events warn, others are normal', () => {
		expect(eventPill('Warning', t).tone).toBe('warn');
		expect(eventPill('Normal', t)).toMatchObject({ tone: 'idle', label: 'k8s.event_normal' });
	});
});
