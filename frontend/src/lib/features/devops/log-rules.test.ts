import { describe, expect, it } from 'vitest';
import type { LogRule } from '$lib/api/container-types';
import {
	choiceLabel,
	expandRulePath,
	forgetRule,
	generaliseHostPaths,
	logChoices,
	rememberChoices,
	rememberRule,
	ruleFor
} from './log-rules';

const web = { name: 'shop-web-1', project: 'shop', service: 'web' };
const plain = { name: 'cache' };
const pod = { name: 'api-7f9c', namespace: 'prod', container: 'api' };

describe('rule templates', () => {
	it.each([
		['/var/log/{service}/{project}.log', web, '/var/log/web/shop.log'],
		['/var/log/{service}.log', plain, '/var/log/cache.log'],
		['/logs/{namespace}/{container}.log', pod, '/logs/prod/api.log'],
		['/logs/{service}.log', pod, '/logs/api.log'],
		['/logs/{project}{other}.log', plain, '/logs/{other}.log']
	])('%s for %o is %s', (template, target, path) => {
		expect(expandRulePath(template, target)).toBe(path);
	});

	it.each([
		['Access', ['/a/x.log'], 'Access'],
		[null, ['/a/x.log'], 'x.log'],
		[null, ['/a/x.log', '/b/y.log'], 'x.log + y.log'],
		[null, ['/a/x.log', '/b/y.log', '/c/z.log'], 'x.log + 2 more']
	])('label %s of %o is %s', (label, paths, text) => {
		expect(choiceLabel(label, paths)).toBe(text);
	});

	it('offers container rules, then service rules, then host rules, each path list once', () => {
		const rules: LogRule[] = [
			{ scope: { kind: 'host' }, paths: ['/var/log/{service}.log'] },
			{ scope: { kind: 'service', project: 'shop', service: 'web' }, paths: ['/srv/web.log'], label: 'Web' },
			{ scope: { kind: 'container', name: 'shop-web-1' }, paths: ['/var/log/web.log'] },
			{ scope: { kind: 'container', name: 'other' }, paths: ['/x.log'] },
			{ scope: { kind: 'podContainer', namespace: 'prod', container: 'api' }, paths: ['/p.log'] }
		];
		expect(logChoices(rules, web).map((c) => [c.label, c.paths])).toEqual([
			['web.log', ['/var/log/web.log']],
			['Web', ['/srv/web.log']]
		]);
		expect(logChoices(rules, pod).map((c) => c.paths)).toEqual([['/p.log'], ['/var/log/api.log']]);
	});

	it('a host rule generalises the service name of two characters or more', () => {
		expect(generaliseHostPaths(['/var/log/web/web.log'], web)).toEqual(['/var/log/{service}/{service}.log']);
		expect(generaliseHostPaths(['/var/log/a/a.log'], { name: 'a' })).toEqual(['/var/log/a/a.log']);
		expect(ruleFor('host', web, ['/var/log/web.log'], null)).toEqual({
			scope: { kind: 'host' },
			paths: ['/var/log/{service}.log'],
			label: null
		});
		expect(ruleFor('now', web, ['/a'], null)).toBeNull();
	});

	it('remembering replaces a rule of the same scope and paths; forgetting removes it', () => {
		const first = ruleFor('container', web, ['/a.log'], null)!;
		const renamed = { ...first, label: 'A' };
		const other = ruleFor('service', web, ['/a.log'], null)!;
		const rules = rememberRule(rememberRule(rememberRule([], first), other), renamed);
		expect(rules).toEqual([renamed, other]);
		expect(forgetRule(rules, first.scope, ['/a.log'])).toEqual([other]);
	});

	it('offers the scopes that fit the target', () => {
		expect(rememberChoices(web)).toEqual(['now', 'service', 'container', 'host']);
		expect(rememberChoices(plain)).toEqual(['now', 'container', 'host']);
		expect(rememberChoices(pod)).toEqual(['now', 'podContainer', 'host']);
	});
});
