import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { PassboltEntry, ProviderStatus, UntrustedRefs } from '$lib/api/generated/contract';
import { PickerLoader } from './picker.svelte';
import {
	addressInvalid,
	codePieces,
	approvalLines,
	effectiveTimeout,
	emptyForm,
	formChanged,
	refBadge,
	refTarget,
	rememberChoices,
	rememberLabel,
	saveRecord,
	unusableReason
} from './rules';
import { PwmStatus } from './status.svelte';

const tr = (key: string, values?: Record<string, unknown>) => (values ? `${key} ${JSON.stringify(values)}` : key);

const passbolt = (flags: Partial<ProviderStatus> = {}): ProviderStatus => ({
	id: 'passbolt',
	name: 'Passbolt',
	enabled: true,
	available: true,
	configured: true,
	version: 'v0.4.2',
	detail: null,
	...flags
});

const entries = (n: number): PassboltEntry[] =>
	Array.from({ length: n }, (_, i) => ({
		id: `id-${i}`,
		name: i % 10 === 0 ? `Web ${i}` : `Entry ${i}`,
		username: `user${i}`,
		uri: i === 7 ? 'https://WEB.example' : null,
		folder_id: null
	}));

describe('status store', () => {
	it('shares a load in flight and keeps only the latest answer', async () => {
		const answers: Array<(v: ProviderStatus[]) => void> = [];
		const call = vi.fn(() => new Promise<ProviderStatus[]>((resolve) => answers.push(resolve)));
		const store = new PwmStatus(call, () => 0);
		const a = store.ensure();
		const b = store.ensure();
		expect(a).toBe(b);
		expect(call).toHaveBeenCalledTimes(1);
		const later = store.load();
		answers[1]([passbolt()]);
		await later;
		answers[0]([]);
		await a;
		expect(store.list).toHaveLength(1);
		expect(store.hasUsable).toBe(true);
	});

	it('asks again only after 3 s while nothing is usable, and never while one is', async () => {
		let now = 0;
		let answer: () => Promise<ProviderStatus[]> = () => Promise.reject(new Error('The vault is locked'));
		const call = vi.fn(() => answer());
		const store = new PwmStatus(call, () => now);
		await store.ensure();
		expect(store.loaded).toBe(true);
		expect(store.error).toBe('The vault is locked');
		expect(store.list).toEqual([]);
		answer = () => Promise.resolve([passbolt()]);
		now = 2999;
		await store.ensure();
		expect(call).toHaveBeenCalledTimes(1);
		now = 3000;
		await store.ensure();
		expect(call).toHaveBeenCalledTimes(2);
		expect(store.error).toBeNull();
		now = 100_000;
		await store.ensure();
		expect(call).toHaveBeenCalledTimes(2);
	});

	it('names providers from the list, else by their id', () => {
		const store = new PwmStatus(async () => []);
		expect(store.displayName('bitwarden')).toBe('Bitwarden');
	});
});

describe('reason when nothing is usable', () => {
	const cases: Array<[string, Parameters<typeof unusableReason>[0], string]> = [
		['not loaded', { loaded: false, error: null, list: [] }, 'pwmanager.reason_checking'],
		['an error', { loaded: true, error: 'boom', list: [] }, 'pwmanager.reason_error {"error":"boom"}'],
		['none', { loaded: true, error: null, list: [] }, 'pwmanager.reason_none'],
		['off', { loaded: true, error: null, list: [passbolt({ enabled: false })] }, 'pwmanager.reason_disabled'],
		[
			'no client',
			{ loaded: true, error: null, list: [passbolt({ available: false })] },
			'pwmanager.reason_no_cli {"name":"Passbolt"}'
		],
		[
			'not set up',
			{ loaded: true, error: null, list: [passbolt({ configured: false })] },
			'pwmanager.reason_not_configured {"name":"Passbolt"}'
		]
	];
	it.each(cases)('%s', (_, state, want) => expect(unusableReason(state, tr)).toBe(want));
	it('is null with a usable provider', () =>
		expect(unusableReason({ loaded: true, error: null, list: [passbolt()] }, tr)).toBeNull());
});

describe('picker', () => {
	beforeEach(() => vi.useFakeTimers());
	afterEach(() => vi.useRealTimers());

	it('with 120 entries loads once and filters every keystroke locally', async () => {
		const call = vi.fn(async () => entries(120));
		const picker = new PickerLoader(call);
		picker.open('passbolt');
		await vi.runAllTimersAsync();
		expect(picker.shown).toHaveLength(120);
		for (const text of ['w', 'we', 'web', 'web 1']) {
			picker.typed(text);
			await vi.advanceTimersByTimeAsync(0);
		}
		expect(call).toHaveBeenCalledTimes(1);
		expect(call).toHaveBeenCalledWith('passbolt', null, null);
		expect(picker.shown.map((e) => e.name)).toEqual(['Web 10', 'Web 100', 'Web 110']);
		picker.typed('WEB');
		await vi.advanceTimersByTimeAsync(0);
		// Names and addresses both count, without regard to case.
		expect(picker.shown.map((e) => e.id)).toContain('id-7');
	});

	it('at the cap asks the back end 250 ms after the last keystroke', async () => {
		const call = vi.fn(async (_p: string, query: string | null) => (query === null ? entries(500) : entries(3)));
		const picker = new PickerLoader(call);
		picker.open('passbolt');
		await vi.runAllTimersAsync();
		expect(picker.shown).toHaveLength(500);
		picker.typed('w');
		await vi.advanceTimersByTimeAsync(200);
		picker.typed('we');
		await vi.advanceTimersByTimeAsync(200);
		picker.typed('web ');
		await vi.advanceTimersByTimeAsync(249);
		expect(call).toHaveBeenCalledTimes(1);
		await vi.advanceTimersByTimeAsync(1);
		expect(call).toHaveBeenCalledTimes(2);
		expect(call).toHaveBeenLastCalledWith('passbolt', 'web', null);
		expect(picker.shown).toHaveLength(3);
	});

	it('applies a search typed during the first load as soon as the listing arrives', async () => {
		let release: (v: PassboltEntry[]) => void = () => {};
		const call = vi.fn(
			(_p: string, query: string | null) =>
				new Promise<PassboltEntry[]>((resolve) => (query === null ? (release = resolve) : resolve(entries(2))))
		);
		const picker = new PickerLoader(call);
		picker.open('passbolt');
		picker.typed('web');
		await vi.advanceTimersByTimeAsync(300);
		release(entries(800).slice(0, 500));
		await vi.runAllTimersAsync();
		expect(call).toHaveBeenCalledTimes(2);
		expect(call).toHaveBeenLastCalledWith('passbolt', 'web', null);
		expect(picker.shown).toHaveLength(2);
	});

	it('drops answers of a provider left behind and shows listing failures', async () => {
		let slow: (v: PassboltEntry[]) => void = () => {};
		const call = vi.fn((provider: string) =>
			provider === 'a' ? new Promise<PassboltEntry[]>((r) => (slow = r)) : Promise.reject(new Error('signed out'))
		);
		const picker = new PickerLoader(call);
		picker.open('a');
		picker.choose('b');
		await vi.runAllTimersAsync();
		slow(entries(5));
		await vi.runAllTimersAsync();
		expect(picker.shown).toEqual([]);
		expect(picker.error).toBe('signed out');
	});
});

describe('badges and sentences', () => {
	const usable = [{ id: 'passbolt' }];
	const ref = { provider: 'passbolt', entry_id: 'e1', label: 'db' };
	const badge: Array<[string, Parameters<typeof refBadge>[0], Parameters<typeof refBadge>[1], unknown]> = [
		['set by someone else', ref, { approvable: true, loaded: true, usable }, 'unconfirmed'],
		['picked here', { ...ref, confirm: true }, { approvable: true, loaded: true, usable }, null],
		['approved', { ...ref, trusted: true }, { approvable: true, loaded: true, usable }, null],
		['new session', ref, { approvable: false, loaded: true, usable }, null],
		['provider off', ref, { approvable: false, loaded: true, usable: [] }, 'unavailable'],
		['status not loaded', ref, { approvable: false, loaded: false, usable: [] }, null]
	];
	it.each(badge)('%s', (_, r, s, want) => expect(refBadge(r, s)).toBe(want));

	const question: UntrustedRefs = {
		session_id: 's',
		session_name: 'prod',
		context: 'c',
		host: 'db.internal',
		port: 22,
		username: 'ops',
		jumps: ['bastion:22', 'inner:2222'],
		proxy: null,
		route_lines: [],
		via: null,
		refs: [
			{ slot: 'password', provider: 'passbolt', entry_id: 'e1' },
			{ slot: 'jump:1:passphrase', provider: 'passbolt', entry_id: 'gone' }
		]
	};
	it('names the target with its route and an entry the user cannot see', () => {
		expect(refTarget(question, 'jump:0:password')).toBe('bastion:22');
		const lines = approvalLines(question, new Map([['passbolt\u0000e1', 'DB root']]), [], (k, v) =>
			JSON.stringify([k, v])
		);
		expect(JSON.parse(lines[0])).toEqual([
			'pwmanager.untrusted_line',
			{
				session: 'prod',
				provider: 'Passbolt',
				entry: 'DB root',
				target: 'ops@db.internal:22 (via bastion:22 → inner:2222)'
			}
		]);
		expect(JSON.parse(lines[1])[0]).toBe('pwmanager.untrusted_line_passphrase');
		expect(JSON.parse(lines[1])[1].target).toBe('inner:2222 (via bastion:22)');
		expect(JSON.parse(lines[1])[1].entry).toContain('pwmanager.untrusted_entry_unknown');
	});
});

describe('settings form', () => {
	it.each([
		['5', 10],
		['abc', 60],
		['301', 300],
		['45', 45]
	])('timeout %s is saved as %d', (text, want) => expect(effectiveTimeout(text)).toBe(want));

	it.each([
		['', false],
		['https://pb.example', false],
		['http://pb.example', true],
		['https://', true],
		['https:// x', true],
		['https://@x', true]
	])('address %j refused: %s', (text, want) => expect(addressInvalid(text)).toBe(want));

	it('adds an unlisted remember value in order and names it in minutes', () => {
		expect(rememberChoices(600)).toEqual([0, 300, 600, 900, 3600, 14400]);
		expect(rememberLabel(600, tr)).toBe('pwmanager.remember_custom {"minutes":10}');
		expect(rememberLabel(20, tr)).toBe('pwmanager.remember_custom {"minutes":1}');
	});

	it('sends the pasted key instead of a chosen file, and a passphrase only when it is stored', () => {
		const form = { ...emptyForm(), keyFile: '/k.asc', pasteOpen: true, pastedKey: '  KEY \n', passphrase: 'pw' };
		const body = saveRecord(form, true).passbolt;
		expect(body.private_key).toBe('KEY');
		expect(body.private_key_file).toBeNull();
		expect(body.passphrase).toBeNull();
		expect(saveRecord({ ...form, passphraseMode: 'stored' }, true).passbolt.passphrase).toBe('pw');
		expect(formChanged({ ...emptyForm(), passphrase: 'typed but ask mode' }, null)).toBe(false);
	});
});

describe('back-quoted commands of a status sentence', () => {
	it.each([
		['plain', [{ text: 'plain', code: false }]],
		[
			'Install it (the `passbolt` command): `sudo apt install ./x.deb`.',
			[
				{ text: 'Install it (the ', code: false },
				{ text: 'passbolt', code: true },
				{ text: ' command): ', code: false },
				{ text: 'sudo apt install ./x.deb', code: true },
				{ text: '.', code: false }
			]
		],
		[
			'a `b` c `d',
			[
				{ text: 'a ', code: false },
				{ text: 'b', code: true },
				{ text: ' c ', code: false },
				{ text: '`d', code: false }
			]
		],
		['``', []]
	])('%j', (sentence, pieces) => {
		expect(codePieces(sentence)).toEqual(pieces);
	});
});
