// The nine catalogues against English: the same keys, the same placeholders, no empty text, no key
// written twice, no English left where a language has words of its own, plural forms only for the
// categories of the language and then for all of them. Each failure names the language and the keys.
import { describe, expect, it } from 'vitest';
import { hasBrokenPlaceholder, hasOwnWords, placeholders, rawKeys, SCRIPTS, withoutNames } from './catalogue-rules';
import identical from './IDENTICAL.json';
import { LANGUAGES } from './languages';

// A language's files: the shared texts, then each area's part (as catalogues/<code>.ts assembles them).
const raw = import.meta.glob<string>(['./locales/*.json', '../features/*/texts/*.json'], {
	eager: true,
	query: '?raw',
	import: 'default'
});
const filesOf = (code: string) => Object.keys(raw).filter((path) => path.endsWith(`/${code}.json`));
const partOf = (path: string): Record<string, string> => JSON.parse(raw[path]);
const catalogueOf = (code: string): Record<string, string> => Object.assign({}, ...filesOf(code).map(partOf));
/** The folder a part belongs to: "locales" for the shared texts, else the area's. */
const folderOf = (path: string) => (path.startsWith('./locales/') ? 'locales' : path.split('/')[2]);
const en = catalogueOf('en');
const englishKeys = Object.keys(en);
// "key#category" holds a form of "key" for one plural category of the language.
const baseOf = (key: string) => key.split('#')[0];
const isForm = (key: string) => key.includes('#');
const englishBaseKeys = englishKeys.filter((key) => !isForm(key));

/** The plural categories whole numbers fall into in `code`, but "other" (the plain key's). */
function countedCategories(code: string): string[] {
	const rules = new Intl.PluralRules(code);
	const seen = new Set<string>();
	for (let n = 0; n <= 200; n += 1) seen.add(rules.select(n));
	seen.delete('other');
	return [...seen].sort();
}
const others = LANGUAGES.map((l) => l.code).filter((code) => code !== 'en');
const allowed = identical as Record<string, Record<string, string>>;

// Keys composed at run time from a value: the prefix and the values the code composes them from.
const COMPOSED: Record<string, string[]> = {
	'recipes.danger_': ['benign', 'mutating', 'sensitive', 'destructive'],
	'db.export_': ['csv', 'json', 'sql'],
	'db.kind_': ['function', 'materializedView', 'procedure', 'sequence', 'table', 'trigger', 'view'],
	'ctr.compose_': ['up', 'start', 'restart', 'stop', 'pull', 'down', 'done'],
	'authprompt.title_': ['password', 'passphrase', 'keyboard', 'confirm'],
	'authprompt.field_': ['password', 'passphrase'],
	'pwmanager.remember_': ['0', '300', '900', '3600', '14400', 'custom'],
	'env.': ['none', 'development', 'staging', 'production'],
	'k8s.group_': ['workloads', 'network', 'config', 'storage', 'helm', 'cluster'],
	'k8s.view_': [
		'overview',
		'pods',
		'workloads',
		'jobs',
		'cronjobs',
		'services',
		'ingresses',
		'configmaps',
		'secrets',
		'pvcs',
		'helm',
		'events',
		'nodes',
		'namespaces'
	],
	'k8s.tab_': ['overview', 'logs', 'events', 'yaml', 'pods'],
	'k8s.helm_tab_': ['overview', 'values', 'history', 'manifest'],
	'k8s.order_': ['name', 'newest', 'problems'],
	'tabs.color_': ['blue', 'green', 'yellow', 'red', 'purple', 'cyan', 'orange', 'pink', 'grey'],
	'sshopt.status_': ['overridden', 'inactive', 'structure', 'ignored', 'deprecated', 'unsupported'],
	'vault.category_': ['api_token', 'certificate', 'custom', 'note', 'password', 'ssh_key'],
	'session.protocol_': ['ssh', 'rdp', 'vnc', 'wsl'],
	'proxy.hint_': ['socks5', 'socks4', 'http'],
	'connect.step_': ['connect', 'kex', 'hostkey', 'auth', 'shell'],
	'plugin.status_': ['running', 'loaded', 'disabled', 'error', 'unknown'],
	'plugin.perm_': [
		'ssh_exec',
		'ssh_list_connections',
		'sftp_list',
		'sftp_read',
		'sftp_write',
		'vault_read',
		'vault_write',
		'tunnel_manage',
		'http',
		'notify',
		'ui'
	],
	'unavailable.': [
		'local_terminal',
		'new_session',
		'quick_connect',
		'connect_session',
		'edit_session',
		'snippets',
		'recipes',
		'marketplace',
		'remote_desktop'
	]
};
const composedKeys = Object.entries(COMPOSED)
	.flatMap(([prefix, values]) => values.map((value) => prefix + value))
	.filter((key) => key in en);

describe.each(LANGUAGES.map((l) => l.code))('the %s catalogue', (code) => {
	it('holds exactly the English keys (missing and extra ones listed)', () => {
		const keys = Object.keys(catalogueOf(code)).filter((key) => !isForm(key));
		expect(
			englishBaseKeys.filter((key) => !keys.includes(key)),
			`${code}: keys English has and ${code} lacks`
		).toEqual([]);
		expect(
			keys.filter((key) => !(key in en)),
			`${code}: keys ${code} has and English lacks`
		).toEqual([]);
	});

	it('gives plural forms of English keys for its own categories, all of them or none', () => {
		const catalogue = catalogueOf(code);
		const categories = countedCategories(code);
		const problems: string[] = [];
		const counted = new Set<string>();
		for (const key of Object.keys(catalogue).filter(isForm)) {
			const [base, category] = key.split('#');
			if (!(base in en)) problems.push(`${code} ${key}: no such English key`);
			else if (!categories.includes(category))
				problems.push(`${code} ${key}: not a category of ${code} (${categories})`);
			else if (!/\{\{(count|n)\}\}/.test(en[base])) problems.push(`${code} ${key}: the English text counts nothing`);
			counted.add(base);
		}
		for (const base of counted) {
			const missing = categories.filter((category) => !(`${base}#${category}` in catalogue));
			if (missing.length > 0) problems.push(`${code} ${base}: no form for ${missing}`);
		}
		expect(problems).toEqual([]);
	});

	it('writes no key twice in its files', () => {
		const seen = new Set<string>();
		const twice = filesOf(code)
			.flatMap((path) => rawKeys(raw[path]))
			.filter((key) => seen.has(key) || !seen.add(key));
		expect(twice, `${code}: keys written more than once`).toEqual([]);
	});

	it('keeps each key in the folder its English text is in', () => {
		const englishFolder = new Map<string, string>();
		for (const path of filesOf('en'))
			for (const key of Object.keys(partOf(path))) englishFolder.set(key, folderOf(path));
		const misplaced: string[] = [];
		for (const path of filesOf(code))
			for (const key of Object.keys(partOf(path))) {
				const want = englishFolder.get(baseOf(key));
				if (want !== undefined && want !== folderOf(path))
					misplaced.push(`${code} ${key}: in ${folderOf(path)}, English in ${want}`);
			}
		expect(misplaced).toEqual([]);
	});

	it('has a text for every key, with the placeholders of the English text', () => {
		const catalogue = catalogueOf(code);
		const problems: string[] = [];
		for (const [key, text] of Object.entries(catalogue)) {
			if (typeof text !== 'string' || text.trim() === '') {
				problems.push(`${code} ${key}: empty text`);
				continue;
			}
			if (!(baseOf(key) in en)) continue;
			const [want, have] = [placeholders(en[baseOf(key)]), placeholders(text)];
			if (want.join() !== have.join()) problems.push(`${code} ${key}: placeholders [${have}], English [${want}]`);
			if (hasBrokenPlaceholder(text)) problems.push(`${code} ${key}: a broken placeholder in "${text}"`);
		}
		expect(problems).toEqual([]);
	});

	it('holds the keys the code composes from a value', () => {
		const catalogue = catalogueOf(code);
		expect(
			composedKeys.filter((key) => !(key in catalogue)),
			`${code}: composed keys missing`
		).toEqual([]);
	});
});

describe.each(others)('the %s catalogue beside English', (code) => {
	it('has no text equal to English unless it is names only or listed in IDENTICAL.json', () => {
		const catalogue = catalogueOf(code);
		const listed = allowed[code] ?? {};
		const same = englishKeys.filter((key) => catalogue[key] === en[key] && hasOwnWords(en[key]) && !(key in listed));
		expect(
			same.map((key) => `${code} ${key}: "${en[key]}"`),
			`${code}: English texts left (translate them, or list them with a reason)`
		).toEqual([]);
	});
});

describe.each(Object.keys(SCRIPTS))('the %s catalogue in its script', (code) => {
	it('writes every text that has words in its own script', () => {
		const { name, letter } = SCRIPTS[code];
		const catalogue = catalogueOf(code);
		const foreign = Object.entries(catalogue).filter(
			([, text]) => /\p{L}/u.test(withoutNames(text)) && !letter.test(text)
		);
		expect(
			foreign.map(([key, text]) => `${code} ${key}: "${text}"`),
			`${code}: texts without a ${name} letter`
		).toEqual([]);
	});
});

describe('IDENTICAL.json', () => {
	it('lists only the eight other languages, and in each only keys English has, with a reason', () => {
		const problems: string[] = [];
		for (const [code, entries] of Object.entries(allowed)) {
			if (!others.includes(code)) problems.push(`${code}: not one of the other languages`);
			for (const [key, reason] of Object.entries(entries)) {
				if (!(key in en)) problems.push(`${code} ${key}: no such English key`);
				if (typeof reason !== 'string' || reason.trim() === '') problems.push(`${code} ${key}: no reason`);
			}
		}
		expect(problems).toEqual([]);
	});
});

describe('the areas’ texts', () => {
	it('give each key namespace to one folder', () => {
		const owners = new Map<string, Set<string>>();
		for (const path of filesOf('en'))
			for (const key of Object.keys(partOf(path))) {
				const namespace = key.split('.')[0];
				owners.set(namespace, (owners.get(namespace) ?? new Set()).add(folderOf(path)));
			}
		const shared = [...owners].filter(([, folders]) => folders.size > 1).map(([ns, f]) => `${ns}: ${[...f]}`);
		expect(shared, 'namespaces whose keys are in more than one folder').toEqual([]);
	});
});
