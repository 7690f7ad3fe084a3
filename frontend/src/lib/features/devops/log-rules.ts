// Saved log rules on the page: which rules apply to a container or pod, their path templates
// filled in, the label a choice is offered with, remembering and forgetting a rule, and the
// scopes a new rule can be saved for.
import type { LogRule, LogScope } from '$lib/api/container-types';

/** What a log is read from: a container (with its Compose project and service) or a pod's container. */
export interface LogTarget {
	name: string;
	project?: string | null;
	service?: string | null;
	namespace?: string | null;
	container?: string | null;
}

export interface LogChoice {
	label: string;
	paths: string[];
	/** The rule the choice came from. */
	rule: LogRule;
}

const given = (value: string | null | undefined): value is string => value !== null && value !== undefined;

export function ruleApplies(scope: LogScope, target: LogTarget): boolean {
	switch (scope.kind) {
		case 'service':
			return target.project === scope.project && target.service === scope.service;
		case 'container':
			return target.name === scope.name;
		case 'podContainer':
			return target.namespace === scope.namespace && target.container === scope.container;
		case 'host':
			return true;
	}
}

const RANK: Record<LogScope['kind'], number> = { container: 0, service: 1, podContainer: 1, host: 2 };

/** `path` with {service}, {project}, {container} and {namespace} filled in; others stay as written. */
export function expandRulePath(path: string, target: LogTarget): string {
	const values: Record<string, string> = {
		service: given(target.service) ? target.service : given(target.container) ? target.container : target.name,
		project: target.project ?? '',
		container: given(target.container) ? target.container : target.name,
		namespace: target.namespace ?? ''
	};
	return path.replace(/\{(service|project|container|namespace)\}/g, (_, name: string) => values[name]);
}

const fileName = (path: string) => path.slice(path.lastIndexOf('/') + 1);

/** The rule's label, else its files' names: "a", "a + b", or "a + 2 more". */
export function choiceLabel(label: string | null | undefined, paths: readonly string[]): string {
	if (label) return label;
	if (paths.length === 0) return '';
	if (paths.length === 1) return fileName(paths[0]);
	if (paths.length === 2) return `${fileName(paths[0])} + ${fileName(paths[1])}`;
	return `${fileName(paths[0])} + ${paths.length - 1} more`;
}

const samePaths = (a: readonly string[], b: readonly string[]) =>
	a.length === b.length && a.every((path, i) => path === b[i]);

/** The rules that apply to `target`: container rules, then service and pod rules, then host rules. */
export function logChoices(rules: readonly LogRule[], target: LogTarget): LogChoice[] {
	const choices: LogChoice[] = [];
	for (let rank = 0; rank <= 2; rank++) {
		for (const rule of rules) {
			if (RANK[rule.scope.kind] !== rank || !ruleApplies(rule.scope, target)) continue;
			const paths = rule.paths.map((path) => expandRulePath(path, target));
			if (choices.some((choice) => samePaths(choice.paths, paths))) continue;
			choices.push({ label: choiceLabel(rule.label, paths), paths, rule });
		}
	}
	return choices;
}

/** For a host rule: the service's (else the container's) name, two characters or more, becomes {service}. */
export function generaliseHostPaths(paths: readonly string[], target: LogTarget): string[] {
	const name = given(target.service) ? target.service : given(target.container) ? target.container : target.name;
	if (name.length < 2) return [...paths];
	return paths.map((path) => path.replaceAll(name, '{service}'));
}

export function sameScope(a: LogScope, b: LogScope): boolean {
	return JSON.stringify(a) === JSON.stringify(b);
}

/** `rules` with `rule` added, replacing one with the same scope and paths in place. */
export function rememberRule(rules: readonly LogRule[], rule: LogRule): LogRule[] {
	const at = rules.findIndex((r) => sameScope(r.scope, rule.scope) && samePaths(r.paths, rule.paths));
	if (at === -1) return [...rules, rule];
	return rules.map((r, i) => (i === at ? rule : r));
}

/** `rules` without the rule of that scope and paths. */
export function forgetRule(rules: readonly LogRule[], scope: LogScope, paths: readonly string[]): LogRule[] {
	return rules.filter((r) => !(sameScope(r.scope, scope) && samePaths(r.paths, paths)));
}

export type RememberChoice = 'now' | 'service' | 'container' | 'podContainer' | 'host';

/** The ways the current files can be remembered for `target`. */
export function rememberChoices(target: LogTarget): RememberChoice[] {
	const choices: RememberChoice[] = ['now'];
	if (given(target.project) && given(target.service)) choices.push('service');
	if (given(target.namespace) && given(target.container)) choices.push('podContainer');
	else choices.push('container');
	choices.push('host');
	return choices;
}

/** The rule that remembers `paths` for `target` in the chosen way; null for "Just now". */
export function ruleFor(
	choice: RememberChoice,
	target: LogTarget,
	paths: string[],
	label: string | null
): LogRule | null {
	switch (choice) {
		case 'now':
			return null;
		case 'service':
			return { scope: { kind: 'service', project: target.project ?? '', service: target.service ?? '' }, paths, label };
		case 'container':
			return { scope: { kind: 'container', name: target.name }, paths, label };
		case 'podContainer':
			return {
				scope: { kind: 'podContainer', namespace: target.namespace ?? '', container: target.container ?? '' },
				paths,
				label
			};
		case 'host':
			return { scope: { kind: 'host' }, paths: generaliseHostPaths(paths, target), label };
	}
}

/** A typed extra path is taken when it starts with "/". */
export function isFullPath(path: string): boolean {
	return path.trim().startsWith('/');
}
