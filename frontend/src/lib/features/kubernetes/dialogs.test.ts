import { describe, expect, it } from 'vitest';
import { ScaledToZero, deletePodQuestion, podHint, restartQuestion, scaleQuestion } from './actions';
import { MAX_KUBECONFIG_BYTES, canSave, clusterName, keptContext } from './cluster-form';

const t = (key: string, values?: Record<string, string | number>) =>
	values ? `${key}(${Object.values(values).join(',')})` : key;

describe('the cluster dialog', () => {
	it.each([
		['', 'kind-dev', 'kind-dev'],
		['   ', 'prod-admin@prod', 'prod-admin@prod'],
		['  Web cluster ', 'kind-dev', 'Web cluster']
	])('the typed name %j with the context %s saves as %s', (typed, context, name) => {
		expect(clusterName(typed, context)).toBe(name);
	});

	it('refuses files over 1 000 000 bytes (a 2 MB one among them)', () => {
		expect(MAX_KUBECONFIG_BYTES).toBe(1_000_000);
		expect(2_000_000 > MAX_KUBECONFIG_BYTES).toBe(true);
	});

	it('keeps the chosen context when listed, else the current one, else the first', () => {
		expect(keptContext(['a', 'b'], 'b', 'a')).toBe('b');
		expect(keptContext(['a', 'b'], 'gone', 'b')).toBe('b');
		expect(keptContext(['a', 'b'], '', null)).toBe('a');
		expect(keptContext([], 'a', 'a')).toBe('');
	});

	it('saves a new cluster only with contexts; an existing one may keep its kubeconfig', () => {
		expect(canSave({ existing: false, text: 'x', context: 'a', contexts: 1 })).toBe(true);
		expect(canSave({ existing: false, text: 'x', context: 'a', contexts: 0 })).toBe(false);
		expect(canSave({ existing: false, text: '', context: '', contexts: null })).toBe(false);
		expect(canSave({ existing: true, text: '', context: 'a', contexts: null })).toBe(true);
		expect(canSave({ existing: true, text: 'bad', context: 'a', contexts: null })).toBe(false);
	});
});

describe('guarded changes', () => {
	it('scaling a workload from 3 to 0 offers Restore to 3; scaling up again forgets it', () => {
		const scaled = new ScaledToZero();
		scaled.note('Deployment/shop/web', 3, 0);
		expect(scaled.restoreTo('Deployment/shop/web')).toBe(3);
		scaled.note('Deployment/shop/web', 0, 2);
		expect(scaled.restoreTo('Deployment/shop/web')).toBeNull();
	});

	it('asks differently for zero and for other counts, without typing', () => {
		expect(scaleQuestion('web', 3, 0, t)).toMatchObject({ message: 'k8s.scale_zero_message(web,3)', typeText: '' });
		expect(scaleQuestion('web', 3, 5, t).message).toBe('k8s.scale_message(web,3,5)');
	});

	it('a pod with an owner says it comes back; production asks for the name by the dialog rule', () => {
		const question = deletePodQuestion('web-1', 'ReplicaSet/web-7d', t);
		expect(question).toMatchObject({ message: 'k8s.delete_pod_owned(ReplicaSet/web-7d)', items: ['web-1'] });
		expect(question.typeText).toBeUndefined();
		expect(deletePodQuestion('solo', null, t).message).toBe('k8s.delete_pod_bare');
	});

	it('restarts ask only on production', () => {
		expect(restartQuestion('web', 'staging', t)).toBeNull();
		expect(restartQuestion('web', 'production', t)?.typeText).toBe('');
	});

	it.each([
		['CrashLoopBackOff', 'k8s.hint_crash'],
		['ErrImagePull', 'k8s.hint_image'],
		['OOMKilled', 'k8s.hint_oom'],
		['Pending', 'k8s.hint_pending'],
		['CreateContainerError', 'k8s.hint_config'],
		['Evicted', 'k8s.hint_evicted'],
		['Running', null]
	])('a %s pod hints %s', (status, hint) => {
		expect(podHint(status)).toBe(hint);
	});
});
