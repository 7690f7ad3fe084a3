import { describe, expect, it } from 'vitest';
import { itemSaveProblem, sessionRecordProblem } from './session-record';

const ID = '6f1c2a9e-0b7d-4e55-9a57-2d3c1f0e8b41';
// A record as the back end writes it.
const stored = {
	id: ID,
	name: 'web-1',
	host: '10.0.0.11',
	port: 22,
	username: 'ops',
	auth_method: { type: 'Key', path: '~/.ssh/id_ed25519' },
	folder_id: null,
	tags: ['prod'],
	vault_id: 'a1b2'
};
const text = (changes: Record<string, unknown>, drop: string[] = []) => {
	const record: Record<string, unknown> = { ...stored, ...changes };
	for (const field of drop) delete record[field];
	return JSON.stringify(record);
};

describe('saving the text of a saved-session item', () => {
	it.each([
		['the record as stored', JSON.stringify(stored)],
		['a renamed session on another port', text({ name: 'web-1 (new)', port: 2222 })],
		[
			'an RDP session with a domain',
			text({ kind: 'rdp', domain: 'CORP', auth_method: { type: 'Password', password: 'x' } })
		],
		[
			'an agent login through a jump host',
			text({
				auth_method: { type: 'Agent' },
				jump_chain: [{ host: 'bastion', port: 22, username: 'j', auth_method: { type: 'Agent' } }]
			})
		],
		['a record without its optional fields', text({}, ['folder_id', 'vault_id'])]
	])('accepts %s', (_, value) => {
		expect(sessionRecordProblem(value, ID)).toBeNull();
	});

	it.each([
		['plain typed text', 'hunter2', 'vault.session_record_not_json', undefined],
		['a JSON list', '[1,2]', 'vault.session_record_not_json', undefined],
		['truncated JSON', JSON.stringify(stored).slice(0, -1), 'vault.session_record_not_json', undefined],
		['a missing host', text({}, ['host']), 'vault.session_record_field', 'host'],
		['a port out of range', text({ port: 70000 }), 'vault.session_record_field', 'port'],
		['a port as text', text({ port: '22' }), 'vault.session_record_field', 'port'],
		['an unknown login type', text({ auth_method: { type: 'Magic' } }), 'vault.session_record_field', 'auth_method'],
		['tags that are not a list', text({ tags: 'prod' }), 'vault.session_record_field', 'tags'],
		['an unknown kind', text({ kind: 'telnet' }), 'vault.session_record_field', 'kind'],
		[
			'a jump host without a login',
			text({ jump_chain: [{ host: 'b', port: 22, username: 'j' }] }),
			'vault.session_record_field',
			'jump_chain'
		]
	])('refuses %s', (_, value, key, field) => {
		const problem = sessionRecordProblem(value, ID);
		expect(problem?.key).toBe(key);
		expect(problem?.values?.field).toBe(field);
	});

	it('refuses a record whose id no longer names the item', () => {
		expect(sessionRecordProblem(text({ id: 'another' }), ID)).toEqual({
			key: 'vault.session_record_id',
			values: { id: ID }
		});
	});

	it.each([
		['session', 'not json', true],
		['custom:session', 'not json', true],
		['password', 'not json', false],
		['note', '{"id":1}', false]
	])('guards items of the category %s: %s refused %s', (category, value, refused) => {
		expect(itemSaveProblem(category, value, ID) !== null).toBe(refused);
	});
});
