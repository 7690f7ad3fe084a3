import { describe, expect, it } from 'vitest';
import { groupDraft, groupOf, hostDraft, hostOf, varsOf } from './inventory-draft';

describe('the inventory editor’s texts', () => {
	it.each([
		['a=1\n\n b = two words \nflag', { a: '1', b: 'two words', flag: '' }],
		['=x\nc==d', { c: '=d' }],
		['', {}]
	])('reads variables from %j', (text, vars) => expect(varsOf(text)).toEqual(vars));

	it('turns a host into texts and back', () => {
		const host = {
			name: 'web-1',
			ansibleHost: '10.0.0.5',
			ansiblePort: 2222,
			ansibleUser: 'deploy',
			groups: ['web', 'prod'],
			variables: { ansible_ssh_common_args: '-oProxyJump=j@b:2222' }
		};
		expect(hostDraft(host)).toEqual({
			name: 'web-1',
			address: '10.0.0.5',
			port: '2222',
			user: 'deploy',
			groups: 'web, prod',
			variables: 'ansible_ssh_common_args=-oProxyJump=j@b:2222'
		});
		expect(hostOf(hostDraft(host))).toEqual(host);
	});

	it('saves blank fields as none and an unreadable port without one', () => {
		expect(hostOf({ name: ' h ', address: ' ', port: '22x', user: '', groups: ' , a,', variables: '' })).toEqual({
			name: 'h',
			ansibleHost: null,
			ansiblePort: null,
			ansibleUser: null,
			groups: ['a'],
			variables: {}
		});
		const group = { name: 'prod', variables: { x: '1' }, children: ['web', 'db'] };
		expect(groupOf(groupDraft(group))).toEqual(group);
	});
});
