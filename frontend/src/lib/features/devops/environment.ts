// Environment labels of hosts and clusters, and the rule that choosing Production switches
// read-only on.
import type { Environment } from '$lib/api/container-types';

export const ENVIRONMENTS: readonly Environment[] = ['none', 'development', 'staging', 'production'];

export interface EnvironmentLabel {
	key: string;
	danger: boolean;
	hint?: string;
}

/** The labels a host shows: its environment unless none, then read-only. */
export function environmentLabels(environment: Environment, readOnly: boolean): EnvironmentLabel[] {
	const labels: EnvironmentLabel[] = [];
	if (environment !== 'none') labels.push({ key: `env.${environment}`, danger: environment === 'production' });
	if (readOnly) labels.push({ key: 'env.read_only', danger: false, hint: 'env.read_only_hint' });
	return labels;
}

/** The host form after choosing `environment`: Production also switches read-only on. */
export function withEnvironment<T extends { environment: Environment; readOnly: boolean }>(
	form: T,
	environment: Environment
): T {
	return { ...form, environment, readOnly: environment === 'production' ? true : form.readOnly };
}
