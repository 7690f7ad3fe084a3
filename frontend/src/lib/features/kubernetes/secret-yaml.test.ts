import { describe, expect, it } from 'vitest';
import { MASK, isConflict, maskSecretYaml, secretValues } from './secret-yaml';

const SECRET = [
	'apiVersion: v1',
	'data:',
	'  password: czNjcmV0',
	'  "odd key": "YmluYXJ5"',
	'  blob: //79',
	'kind: Secret',
	'metadata:',
	'  annotations:',
	'    kubectl.kubernetes.io/last-applied-configuration: |',
	'      {"apiVersion":"v1","data":{"password":"czNjcmV0"}}',
	'    team: web',
	'  name: db',
	'stringData:',
	'  token: plain-text',
	'  cert: |',
	'    -----BEGIN-----',
	'    abc',
	'type: Opaque',
	''
].join('\n');

describe('a Secret shown masked', () => {
	it('hides every value under data and stringData and the last-applied annotation, nothing else', () => {
		expect(maskSecretYaml(SECRET)).toBe(
			[
				'apiVersion: v1',
				'data:',
				`  password: ${MASK}`,
				`  "odd key": ${MASK}`,
				`  blob: ${MASK}`,
				'kind: Secret',
				'metadata:',
				'  annotations:',
				`    kubectl.kubernetes.io/last-applied-configuration: ${MASK}`,
				'    team: web',
				'  name: db',
				'stringData:',
				`  token: ${MASK}`,
				`  cert: ${MASK}`,
				'type: Opaque',
				''
			].join('\n')
		);
		expect(MASK).toBe('••••••••');
	});

	it('hides a flow-style data map as a whole', () => {
		expect(maskSecretYaml('data: {a: YQ==}\nkind: Secret')).toBe(`data: ${MASK}\nkind: Secret`);
	});

	it('decodes each value under data, and marks bytes that are not UTF-8 as binary', () => {
		expect(secretValues(SECRET)).toEqual([
			{ key: 'password', text: 's3cret' },
			{ key: 'odd key', text: 'binary' },
			{ key: 'blob', text: null }
		]);
	});
});

describe('a save that met a changed object', () => {
	it.each([
		['Operation cannot be fulfilled on configmaps "web": the object has been modified (409)', true],
		['the object has been modified; please apply your changes to the latest version', true],
		['conflict (409)', true],
		['forbidden (403)', false]
	])('%s: conflict %s', (error, conflict) => {
		expect(isConflict(error)).toBe(conflict);
	});
});
