// The page's small rules: names the sections accept, the project card's path and date, the status
// line, the generated passphrase, backend fields and their defaults, graph colours, and which
// controls are open (destroy, deleting a workspace).
import type {
	CatalogField,
	ProviderSchemaSummary,
	SchemaAttribute,
	SshConnectionInfo,
	TofuExecutionTarget,
	TofuProject
} from '$lib/api/tofu';

const WORD_NAME = /^[A-Za-z_]\w*$/;
const PLAIN_NAME = /^[A-Za-z_][A-Za-z0-9_]*$/;

export type NameKind = 'variable' | 'output' | 'resource' | 'dataSource' | 'local' | 'module';

const INVALID: Record<NameKind, string> = {
	variable: 'tofu.variable_name_invalid',
	output: 'tofu.output_name_invalid',
	resource: 'tofu.resource_name_invalid',
	dataSource: 'tofu.data_source_name_invalid',
	local: 'tofu.resource_name_invalid',
	module: 'tofu.resource_name_invalid'
};
const EXISTS: Record<NameKind, string> = {
	variable: 'tofu.variable_name_exists',
	output: 'tofu.output_name_exists',
	resource: 'tofu.resource_name_exists',
	dataSource: 'tofu.resource_name_exists',
	local: 'tofu.variable_name_exists',
	module: 'tofu.variable_name_exists'
};

/**
 * The catalogue key of what is wrong with `name` among `taken` (the other names of its list; for
 * resources and data sources those of the same type), or null when it may be used.
 */
export function nameProblem(kind: NameKind, name: string, taken: readonly string[]): string | null {
	const pattern = kind === 'variable' || kind === 'output' || kind === 'module' ? WORD_NAME : PLAIN_NAME;
	if (!pattern.test(name)) return INVALID[kind];
	if (taken.includes(name)) return EXISTS[kind];
	return null;
}

/** The var file of the active environment, or null. */
export function varFileOf(project: Pick<TofuProject, 'activeEnvironment'>): string | null {
	return project.activeEnvironment ? `${project.activeEnvironment}.tfvars` : null;
}

/** The parts of the status line (joined by " · " on the page); `noVarFile` is the text without one. */
export function statusParts(
	project: Pick<TofuProject, 'activeEnvironment' | 'encryption' | 'backend'>,
	noVarFile: string
): string[] {
	const parts = [varFileOf(project) ?? noVarFile];
	if (project.encryption?.enabled) parts.push('state encrypted');
	parts.push(`backend: ${project.backend?.backendType ?? 'local'}`);
	return parts;
}

/**
 * A passphrase of 32 characters from the base64 text of random bytes with "+", "/" and "="
 * removed: 24 bytes give 32 characters before the removal, so bytes are drawn until 32 are left.
 */
export function generatePassphrase(
	random: (bytes: Uint8Array<ArrayBuffer>) => Uint8Array = (b) => crypto.getRandomValues(b)
): string {
	let out = '';
	while (out.length < 32) {
		const bytes = random(new Uint8Array(24));
		out += btoa(String.fromCharCode(...bytes)).replace(/[+/=]/g, '');
	}
	return out.slice(0, 32);
}

/** A catalogue field's starting value: its default in the field's type, else empty, 0 or false. */
export function fieldDefault(field: Pick<CatalogField, 'fieldType' | 'defaultValue'>): string | number | boolean {
	const given = field.defaultValue;
	switch (field.fieldType) {
		case 'number': {
			const n = given === null ? 0 : Number(given);
			return Number.isFinite(n) ? n : 0;
		}
		case 'bool':
			return given === null ? false : given === 'true';
		default:
			return given ?? '';
	}
}

/** The fields of a backend type filled with their defaults. */
export function backendDefaults(fields: readonly CatalogField[]): Record<string, unknown> {
	return Object.fromEntries(fields.map((f) => [f.name, fieldDefault(f)]));
}

/** A configured backend field as its summary shows it. */
export function backendFieldText(value: unknown, sensitive: boolean): string {
	if (sensitive) return '********';
	if (typeof value === 'boolean') return value ? 'true' : 'false';
	if (typeof value === 'string') return value;
	return JSON.stringify(value ?? '');
}

/** An output value as the State tab shows it: a sensitive one as `hidden`, text as is, the rest as JSON. */
export function outputValueText(value: unknown, sensitive: boolean, hidden: string): string {
	if (sensitive) return hidden;
	if (typeof value === 'string') return value;
	return JSON.stringify(value ?? null);
}

/** A graph node's colour by its provider. */
export function providerColour(providerId: string): string {
	const id = providerId.toLowerCase();
	if (id.includes('aws')) return '#f59e0b';
	if (id.includes('azure')) return '#0078d4';
	if (id.includes('google')) return '#ea4335';
	if (id.includes('docker')) return '#0db7ed';
	if (id.includes('kubernetes')) return '#326ce5';
	return '#6b7280';
}

/** The zoom after a wheel turn of `delta`. */
export function wheelZoom(zoom: number, delta: number): number {
	return Math.min(3, Math.max(0.3, zoom - delta * 0.001));
}

/** Destroy opens only for the project's exact name. */
export const destroyAllowed = (typed: string, projectName: string) => typed === projectName;

/** The workspace "default" is never deleted. */
export const workspaceDeletable = (name: string) => name !== 'default';

export { openedText, shortPath } from '$lib/features/devops/project-rules';

/**
 * The form fields of a provider schema's attributes: those the configuration sets (required or
 * optional; an attribute that is only computed is the provider's to fill), named by the attribute
 * with blanks for underscores, typed by the attribute (sensitive first), the description as help.
 */
export function schemaFields(attributes: readonly SchemaAttribute[]): CatalogField[] {
	return attributes
		.filter((a) => a.required || a.optional)
		.map((a) => ({
			name: a.name,
			label: a.name.replaceAll('_', ' '),
			fieldType: a.sensitive
				? 'sensitive'
				: a.attrType === 'bool'
					? 'bool'
					: a.attrType === 'number'
						? 'number'
						: 'string',
			required: a.required,
			defaultValue: null,
			options: [],
			helpText: a.description || null
		}));
}

export type SchemaKind = 'resource' | 'dataSource';

/** The schema of a resource or data-source type in the loaded provider schemas, or null. */
export function schemaOf(
	schemas: readonly ProviderSchemaSummary[] | null,
	kind: SchemaKind,
	type: string
): SchemaAttribute[] | null {
	for (const provider of schemas ?? []) {
		const list = kind === 'resource' ? provider.resourceSchemas : provider.dataSourceSchemas;
		const found = list.find((s) => s.resourceType === type);
		if (found) return found.attributes;
	}
	return null;
}

/** The types the loaded schemas define for `kind`, sorted. */
export function schemaTypes(schemas: readonly ProviderSchemaSummary[] | null, kind: SchemaKind): string[] {
	const types = new Set<string>();
	for (const provider of schemas ?? [])
		for (const s of kind === 'resource' ? provider.resourceSchemas : provider.dataSourceSchemas)
			types.add(s.resourceType);
	return [...types].sort();
}

/**
 * The fields of a form: the live schema's when it has the type, else the catalogue's; a value the
 * item holds under no field is added as a text field, so nothing it holds is hidden.
 */
export function formFields(
	fromSchema: SchemaAttribute[] | null,
	fromCatalogue: readonly CatalogField[] | undefined,
	held: Record<string, unknown>
): CatalogField[] {
	const fields = fromSchema ? schemaFields(fromSchema) : [...(fromCatalogue ?? [])];
	for (const name of Object.keys(held))
		if (!fields.some((f) => f.name === name))
			fields.push({
				name,
				label: name,
				fieldType: 'string',
				required: false,
				defaultValue: null,
				options: [],
				helpText: null
			});
	return fields;
}

/**
 * What a typed field holds: a number field a number when the text is one (a reference such as
 * var.count stays text), other fields the text; an empty text holds nothing (undefined).
 */
export function typedValue(field: Pick<CatalogField, 'fieldType'>, text: string): string | number | undefined {
	if (text === '') return undefined;
	if (field.fieldType === 'number' && /^-?\d+(\.\d+)?$/.test(text.trim())) return Number(text.trim());
	return text;
}

/** The provider of a type: the catalogue's, else the project's provider named by the type's first word. */
export function providerOfType(
	type: string,
	catalogueProvider: string | undefined,
	projectProviders: readonly string[]
): string {
	if (catalogueProvider) return catalogueProvider;
	const head = type.split('_')[0];
	return projectProviders.find((p) => p === head) ?? head;
}

/** user@host of an SSH target, or null for this machine (or a connection no longer listed). */
export function remoteHost(target: TofuExecutionTarget, connections: readonly SshConnectionInfo[]): string | null {
	if (target.type !== 'ssh') return null;
	const c = connections.find((x) => x.id === target.connection_id);
	return c ? `${c.username}@${c.host}` : target.connection_id;
}
