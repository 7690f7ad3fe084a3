import { describe, expect, it } from 'vitest';
import type { CatalogField, ProviderSchemaSummary, SchemaAttribute, SshConnectionInfo } from '$lib/api/tofu';
import {
	backendDefaults,
	formFields,
	providerOfType,
	remoteHost,
	schemaFields,
	schemaOf,
	schemaTypes,
	typedValue,
	destroyAllowed,
	generatePassphrase,
	nameProblem,
	openedText,
	outputValueText,
	providerColour,
	shortPath,
	statusParts,
	wheelZoom,
	workspaceDeletable,
	type NameKind
} from './rules';

describe('section names', () => {
	it('accepts the names each section allows and refuses taken ones', () => {
		const cases: [NameKind, string, string[], string | null][] = [
			['variable', 'region', [], null],
			['variable', '_x1', [], null],
			['variable', '1x', [], 'tofu.variable_name_invalid'],
			['variable', 'my-var', [], 'tofu.variable_name_invalid'],
			['variable', 'region', ['region'], 'tofu.variable_name_exists'],
			['output', 'ip addr', [], 'tofu.output_name_invalid'],
			['output', 'ip', ['ip'], 'tofu.output_name_exists'],
			['resource', 'web', [], null],
			['resource', 'wéb', [], 'tofu.resource_name_invalid'],
			['resource', 'web', ['web'], 'tofu.resource_name_exists'],
			['dataSource', '', [], 'tofu.data_source_name_invalid']
		];
		for (const [kind, name, taken, key] of cases) expect(nameProblem(kind, name, taken), `${kind} ${name}`).toBe(key);
	});
});

describe('project cards and the status line', () => {
	it('shortens long paths to their last 50 characters', () => {
		expect(shortPath('/srv/a')).toBe('/srv/a');
		const long = `/home/${'x'.repeat(60)}/infra`;
		expect(shortPath(long)).toBe(`...${long.slice(-50)}`);
	});

	it('reads a date text or seconds since the epoch', () => {
		const local = new Date(2026, 11, 20, 8, 5);
		expect(openedText(local.toISOString())).toBe('2026 Dec 20 08:05');
		expect(openedText(local.getTime() / 1000)).toBe('2026 Dec 20 08:05');
		expect(openedText(String(local.getTime() / 1000))).toBe('2026 Dec 20 08:05');
		expect(openedText('not a date')).toBeNull();
		expect(openedText('')).toBeNull();
	});

	it('joins the var file, encryption and backend', () => {
		expect(
			statusParts(
				{
					activeEnvironment: 'dev',
					encryption: { enabled: true, passphrase: 'p' },
					backend: { backendType: 's3', fields: {} }
				},
				'none'
			)
		).toEqual(['dev.tfvars', 'state encrypted', 'backend: s3']);
		expect(statusParts({ activeEnvironment: null, encryption: null, backend: null }, 'no var file')).toEqual([
			'no var file',
			'backend: local'
		]);
	});
});

describe('controls', () => {
	it('generates 32 characters without "+", "/" or "=" even when the bytes give fewer', () => {
		let calls = 0;
		// 0xff bytes encode as "////…": nothing is left of them; 0xfb gives "+/v7+/v7…", half is left.
		const pass = generatePassphrase((b) => {
			calls += 1;
			return b.fill(calls === 1 ? 0xff : 0xfb);
		});
		expect(pass).toBe('v7'.repeat(16));
		expect(calls).toBe(3);
		expect(generatePassphrase()).toMatch(/^[A-Za-z0-9]{32}$/);
	});

	it('fills backend fields with their defaults in their types', () => {
		const f = (
			name: string,
			fieldType: 'string' | 'number' | 'bool' | 'select' | 'sensitive',
			defaultValue: string | null
		) => ({
			name,
			label: name,
			fieldType,
			required: false,
			defaultValue,
			options: [],
			helpText: null
		});
		expect(
			backendDefaults([
				f('bucket', 'string', null),
				f('port', 'number', '5432'),
				f('n', 'number', null),
				f('lock', 'bool', 'true'),
				f('ssl', 'bool', null),
				f('key', 'sensitive', null)
			])
		).toEqual({
			bucket: '',
			port: 5432,
			n: 0,
			lock: true,
			ssl: false,
			key: ''
		});
	});

	it('opens destroy only for the exact name and never deletes "default"', () => {
		expect(destroyAllowed('Infra', 'Infra')).toBe(true);
		expect(destroyAllowed('infra', 'Infra')).toBe(false);
		expect(workspaceDeletable('default')).toBe(false);
		expect(workspaceDeletable('dev')).toBe(true);
	});

	it('colours graph nodes by provider and clamps the zoom', () => {
		expect(providerColour('hashicorp/aws')).toBe('#f59e0b');
		expect(providerColour('azurerm')).toBe('#0078d4');
		expect(providerColour('kreuzwerker/docker')).toBe('#0db7ed');
		expect(providerColour('random')).toBe('#6b7280');
		expect(wheelZoom(1, 100)).toBeCloseTo(0.9);
		expect(wheelZoom(0.31, 1000)).toBe(0.3);
		expect(wheelZoom(2.9, -1000)).toBe(3);
	});
});

describe('output values', () => {
	it('shows text as is, other values as JSON and hides sensitive ones', () => {
		const cases: [unknown, boolean, string][] = [
			['10.0.0.1', false, '10.0.0.1'],
			['s3cret', true, '(sensitive)'],
			[{ a: 1 }, true, '(sensitive)'],
			[3, false, '3'],
			[true, false, 'true'],
			[['a', 'b'], false, '["a","b"]'],
			[{ port: 80 }, false, '{"port":80}'],
			[null, false, 'null']
		];
		for (const [value, sensitive, want] of cases) expect(outputValueText(value, sensitive, '(sensitive)')).toBe(want);
	});
});

describe('forms from the live provider schema', () => {
	const attr = (name: string, more: Partial<SchemaAttribute> = {}): SchemaAttribute => ({
		name,
		attrType: 'string',
		description: '',
		required: false,
		optional: true,
		computed: false,
		sensitive: false,
		...more
	});
	const schemas: ProviderSchemaSummary[] = [
		{
			source: 'registry.opentofu.org/hashicorp/null',
			providerAttributes: [],
			resourceSchemas: [
				{
					resourceType: 'null_resource',
					attributes: [attr('triggers', { attrType: 'map' }), attr('id', { optional: false, computed: true })]
				}
			],
			dataSourceSchemas: [{ resourceType: 'null_data_source', attributes: [attr('inputs')] }]
		},
		{
			source: 'x/aws',
			providerAttributes: [],
			resourceSchemas: [
				{ resourceType: 'aws_vpc', attributes: [attr('cidr_block', { required: true, optional: false })] }
			],
			dataSourceSchemas: []
		}
	];

	it('keeps what the configuration sets, typed, with the description as help', () => {
		const fields = schemaFields([
			attr('cidr_block', { required: true, optional: false, description: 'The range' }),
			attr('enable_dns', { attrType: 'bool' }),
			attr('count_of', { attrType: 'number' }),
			attr('password', { attrType: 'number', sensitive: true }),
			attr('arn', { optional: false, computed: true }),
			attr('tags', { optional: true, computed: true })
		]);
		expect(fields.map((f) => [f.name, f.label, f.fieldType, f.required, f.helpText])).toEqual([
			['cidr_block', 'cidr block', 'string', true, 'The range'],
			['enable_dns', 'enable dns', 'bool', false, null],
			['count_of', 'count of', 'number', false, null],
			['password', 'password', 'sensitive', false, null],
			['tags', 'tags', 'string', false, null]
		]);
	});

	it('finds a type in any provider, per kind', () => {
		expect(schemaOf(schemas, 'resource', 'aws_vpc')?.map((a) => a.name)).toEqual(['cidr_block']);
		expect(schemaOf(schemas, 'dataSource', 'null_data_source')?.map((a) => a.name)).toEqual(['inputs']);
		expect(schemaOf(schemas, 'dataSource', 'aws_vpc')).toBeNull();
		expect(schemaOf(null, 'resource', 'aws_vpc')).toBeNull();
		expect(schemaTypes(schemas, 'resource')).toEqual(['aws_vpc', 'null_resource']);
	});

	it('takes the schema before the catalogue and never hides a held value', () => {
		const catalogue: CatalogField[] = [
			{
				name: 'bucket',
				label: 'Bucket',
				fieldType: 'string',
				required: true,
				defaultValue: null,
				options: [],
				helpText: null
			}
		];
		expect(formFields(null, catalogue, { bucket: 'b', extra: 1 }).map((f) => f.name)).toEqual(['bucket', 'extra']);
		expect(formFields([attr('acl')], catalogue, { bucket: 'b' }).map((f) => f.name)).toEqual(['acl', 'bucket']);
		expect(formFields(null, undefined, {})).toEqual([]);
	});

	it('types what was typed', () => {
		const cases: [string, string, unknown][] = [
			['number', '3', 3],
			['number', ' 1.5 ', 1.5],
			['number', 'var.count', 'var.count'],
			['number', '', undefined],
			['string', '3', '3'],
			['sensitive', 'x', 'x']
		];
		for (const [fieldType, text, want] of cases)
			expect(typedValue({ fieldType: fieldType as CatalogField['fieldType'] }, text)).toBe(want);
	});

	it('names the provider of a type', () => {
		expect(providerOfType('aws_vpc', 'aws', [])).toBe('aws');
		expect(providerOfType('null_resource', undefined, ['null', 'aws'])).toBe('null');
		expect(providerOfType('google_x', undefined, [])).toBe('google');
	});
});

describe('the host of a saved plan', () => {
	it('is user@host of an SSH target, the id of one no longer listed, and null here', () => {
		const connections = [{ id: 'c1', username: 'ops', host: '127.0.0.1' }] as SshConnectionInfo[];
		expect(remoteHost({ type: 'ssh', connection_id: 'c1' }, connections)).toBe('ops@127.0.0.1');
		expect(remoteHost({ type: 'ssh', connection_id: 'gone' }, connections)).toBe('gone');
		expect(remoteHost({ type: 'local' }, connections)).toBeNull();
	});
});
