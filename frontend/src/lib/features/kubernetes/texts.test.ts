import { describe, expect, it } from 'vitest';
import { t } from '$lib/i18n/catalogue.svelte';

// The overview's counts read as sentences for one as for many.
describe('the Kubernetes overview texts', () => {
	it.each([
		['k8s.needs_attention', { count: 1 }, '1 thing needs attention'],
		['k8s.needs_attention', { count: 3 }, '3 things need attention'],
		['k8s.problem_pods', { count: 1 }, '1 pod with problems'],
		['k8s.problem_pods', { count: 0 }, '0 pods with problems'],
		['k8s.not_ready_workloads', { count: 1 }, '1 workload not ready'],
		['k8s.all_good', { count: 1 }, 'All good: 1 pod running.']
	])('%s with %o', (key, values, text) => {
		expect(t(key, values)).toBe(text);
	});

	it('joins the two counts of the summary line', () => {
		expect(
			t('k8s.problem_counts', {
				pods: t('k8s.problem_pods', { count: 1 }),
				workloads: t('k8s.not_ready_workloads', { count: 2 })
			})
		).toBe('1 pod with problems, 2 workloads not ready');
	});
});
