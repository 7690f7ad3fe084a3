import { describe, expect, it } from 'vitest';
import type { SavedSession, SessionFolder } from '$lib/api/sessions';
import type { ConfigHost, OptionsReport, ReportLine } from '$lib/api/sshconfig';
import { alreadyImported, hostFilter, hostOptions, hostTexts, importedSession } from './import-rules';
import type { ConfigFile } from '$lib/api/generated/contract';
import {
	PRESETS,
	applyPreset,
	lineState,
	linePlace,
	reportCounts,
	shownLines,
	storedLines,
	wantsReport,
	weakeningsInUse
} from './options-rules';
import { folderFor, parseRdpHosts, rdpAlreadyImported } from './rdp-import';

const line = (over: Partial<ReportLine>): ReportLine => ({
	at: { file: '/home/u/.ssh/config', line: 3 },
	keyword: 'Compression',
	text: 'yes',
	status: { kind: 'applied' },
	support: 'yes',
	...over
});

const report = (over: Partial<OptionsReport>): OptionsReport => ({
	host: 'h',
	lines: [],
	weakenings: [],
	commands: [],
	refused: null,
	errors: [],
	otherHostLines: 0,
	...over
});

describe('option lines', () => {
	it('stores the lines trimmed, without blank lines and comments', () => {
		expect(storedLines('  Compression yes \n\n# a note\n   #indented note\r\nMACs +hmac-sha1')).toEqual([
			'Compression yes',
			'MACs +hmac-sha1'
		]);
	});

	it('adds the old-server preset once, however often it is applied', () => {
		const once = applyPreset('Compression yes  \n', PRESETS[0]);
		expect(applyPreset(once, PRESETS[0])).toBe(once);
		expect(storedLines(once)).toEqual(['Compression yes', ...PRESETS[0].lines]);
	});

	it('skips preset lines already written in another case and spacing', () => {
		expect(applyPreset('  compression YES', PRESETS[2])).toBe('  compression YES');
		expect(applyPreset('', PRESETS[1])).toBe('ServerAliveInterval 30\nServerAliveCountMax 3');
	});

	it.each([
		[null, false],
		[{}, false],
		[{ lines: [] }, false],
		[{ lines: ['Compression yes'] }, true],
		[{ imported: { alias: 'web', files: [], at: 1 } }, true]
	])('asks for a report for %j: %s', (options, wanted) => {
		expect(wantsReport(options)).toBe(wanted);
	});
});

describe('report view', () => {
	it('hides the session fields written in the session itself, not those of a file', () => {
		const r = report({
			lines: [
				line({ at: { file: 'command line', line: 0 }, keyword: 'HostName', support: 'sessionField' }),
				line({ at: { file: 'command line', line: 0 }, keyword: 'User', support: 'sessionField' }),
				line({ keyword: 'HostName', support: 'sessionField' }),
				line({ at: { file: 'command line', line: 0 } })
			]
		});
		expect(shownLines(r).map((l) => `${l.at.file}/${l.keyword}`)).toEqual([
			'/home/u/.ssh/config/HostName',
			'command line/Compression'
		]);
	});

	it('counts weakenings and commands as pending until the record ticks them', () => {
		const r = report({
			lines: [line({}), line({ support: 'notYet' }), line({ status: { kind: 'inactive' } })],
			weakenings: [
				{ keyword: 'ForwardAgent', value: 'yes', reason: 'r', accepted: false },
				{ keyword: 'StrictHostKeyChecking', value: 'no', reason: 'r', accepted: true }
			],
			commands: ['nc %h %p'],
			errors: ['x']
		});
		expect(reportCounts(r, {})).toEqual({ applied: 2, pending: 2, notYet: 1, errors: 1 });
		const ticked = { my_accepted_weakenings: ['ForwardAgent yes'], my_approved_commands: ['nc %h %p'] };
		expect(reportCounts(r, ticked).pending).toBe(1);
		expect(weakeningsInUse(r, ticked)).toEqual(['ForwardAgent yes']);
		expect(weakeningsInUse(r, {})).toEqual(['StrictHostKeyChecking no']);
	});

	it.each([
		[line({ status: { kind: 'error', detail: 'Bad port' } }), { text: 'Bad port', tone: 'bad' }],
		[line({ support: 'notYet' }), { key: 'sshopt.not_yet', tone: 'warning' }],
		[line({ support: 'sessionField' }), { key: 'sshopt.session_field', tone: 'good' }],
		[line({ used: { kind: 'partly', detail: 'only some' } }), { text: 'only some', tone: 'warning' }],
		[line({ used: { kind: 'used' } }), { key: 'sshopt.in_force', tone: 'good' }],
		[line({ status: { kind: 'overridden' } }), { key: 'sshopt.status_overridden', tone: 'muted' }]
	])('states a line %#', (l, state) => {
		expect(lineState(l)).toEqual(state);
	});

	it('places a line by its file name and number, or as set in Quorv', () => {
		expect(linePlace(line({}))).toEqual({ setInQuorv: false, text: 'config:3' });
		expect(linePlace(line({ at: { file: '/etc/ssh/ssh_config', line: 0 } })).text).toBe('ssh_config');
		expect(linePlace(line({ at: { file: 'command line', line: 4 } })).setInQuorv).toBe(true);
	});
});

const host = (over: Partial<ConfigHost>): ConfigHost => ({
	alias: 'web',
	hostname: 'web.example',
	port: 22,
	user: 'ann',
	identityFiles: [],
	proxyJump: [],
	options: { imported: { alias: 'web', files: [], at: 5 } },
	sources: [],
	report: report({}),
	...over
});

const saved = (over: Partial<SavedSession>): SavedSession =>
	({
		id: 's',
		name: 'n',
		host: 'x',
		port: 22,
		username: 'u',
		auth_method: { type: 'Password' },
		tags: [],
		folder_id: null,
		vault_id: null,
		...over
	}) as SavedSession;

describe('SSH config import', () => {
	it.each([
		['WEB', true],
		['ann@web.example:22', true],
		['db', false],
		['/^w.b$/', true],
		['/^W/', true],
		['/^W/g', false],
		['/^W/gi', true],
		['/^W/s', false]
	])('filter %s matches: %s', (text, matches) => {
		const f = hostFilter(text);
		expect(f.ok && f.test(hostTexts(host({})))).toBe(matches);
	});

	it('says why a pattern is not valid', () => {
		const f = hostFilter('/(/');
		expect(f.ok).toBe(false);
	});

	it('knows a host imported from the same alias, or saved with the same address', () => {
		const h = host({});
		expect(alreadyImported(h, [saved({ ssh_options: { imported: { alias: 'web', files: [], at: 1 } } })])).toBe(true);
		expect(alreadyImported(h, [saved({ host: 'web.example', username: 'ann' })])).toBe(true);
		expect(
			alreadyImported(h, [
				saved({ host: 'web.example', username: 'ann', ssh_options: { imported: { alias: 'w2', files: [], at: 1 } } })
			])
		).toBe(false);
		expect(alreadyImported(h, [saved({ host: 'web.example', username: 'bob' })])).toBe(false);
	});

	it('creates the session with key login, the jump chain and the ticks', () => {
		const h = host({
			identityFiles: ['/k/id_ed25519'],
			proxyJump: [{ host: 'bastion', port: 2222, user: 'j', identityFiles: [] }]
		});
		const args = importedSession(h, [], { commands: [], weakenings: ['ForwardAgent yes'] }, 'f1', null);
		expect(args.authMethod).toEqual({ type: 'Key', path: '/k/id_ed25519' });
		expect(args.jumpChain).toEqual([{ host: 'bastion', port: 2222, username: 'j', auth_method: { type: 'Password' } }]);
		expect(args.tags).toEqual(['ssh-config']);
		expect(args.sshOptions).toEqual({
			imported: { alias: 'web', files: [], at: 5 },
			my_approved_commands: [],
			my_accepted_weakenings: ['ForwardAgent yes']
		});
		expect(importedSession(host({}), [], { commands: [], weakenings: [] }, null, null).jumpChain).toBeNull();
	});

	it('puts the files a host names back from the scan, each text sent once', () => {
		const sources: ConfigFile[] = [
			{ path: '/etc/ssh/ssh_config', text: 'Host *\n', role: 'system' },
			{ path: '/h/.ssh/config', text: 'Host web\n', role: 'user' },
			{ path: '/h/.ssh/extra', text: 'Host x\n', role: 'included' }
		];
		const h = host({ sources: [1, 2, 0] });
		const args = importedSession(h, sources, { commands: [], weakenings: [] }, null, null);
		expect(args.sshOptions?.imported?.files).toEqual([sources[1], sources[2], sources[0]]);
		expect(hostOptions(host({ sources: [1] }), sources).imported).toEqual({ alias: 'web', files: [sources[1]], at: 5 });
		expect(h.options.imported?.files).toEqual([]);
	});
});

describe('RDP import', () => {
	it('reads ports as text, refuses ports out of range and passes over other connection types', () => {
		const r = parseRdpHosts(
			JSON.stringify([
				{ name: 'a', ip: ' 10.0.0.1 ', port: '3390' },
				{ name: 'b', host: 'b.lan', port: '70000' },
				{ name: 'c', host: 'c.lan', connectionType: 'ssh' },
				{ name: 'd' },
				{ address: 'e.lan', connectionType: ' RDP ', pluginSettings: { 'remote-desktop': { rdpPort: 3391 } } },
				'not an object'
			])
		);
		expect(r.ok).toBe(true);
		if (!r.ok) return;
		expect(r.hosts.map((h) => [h.name, h.host, h.port])).toEqual([
			['a', '10.0.0.1', 3390],
			['e.lan', 'e.lan', 3391]
		]);
		expect(r.skipped).toEqual([
			{ label: 'b', reason: 'session.rdp_import_bad_port' },
			{ label: 'd', reason: 'session.rdp_import_no_host' }
		]);
	});

	it.each([
		['{', 'session.rdp_import_bad_json'],
		['{"other":[]}', 'session.rdp_import_none'],
		['[{"connectionType":"ssh","host":"x"}]', 'session.rdp_import_none']
	])('refuses %s', (text, key) => {
		const r = parseRdpHosts(text);
		expect(!r.ok && r.key).toBe(key);
	});

	it('takes the hosts of a Termix export and defaults the port', () => {
		const r = parseRdpHosts(
			'{"hosts":[{"name":"pc","ip":"1.2.3.4","username":"ann","domain":"LAN","folder":"Office"}]}'
		);
		expect(r.ok && r.hosts).toEqual([
			{ name: 'pc', host: '1.2.3.4', port: 3389, username: 'ann', domain: 'LAN', folder: 'Office' }
		]);
	});

	it('creates a new folder once for two hosts and reuses a root folder of the vault', async () => {
		const made = new Map<string, string>();
		const created: string[] = [];
		const create = async (name: string) => (created.push(name), `new-${name}`);
		const folders: SessionFolder[] = [
			{ id: 'f-old', name: 'Old', parent_id: null, vault_id: null },
			{ id: 'f-sub', name: 'Sub', parent_id: 'f-old', vault_id: null }
		];
		expect(await folderFor('Office', null, folders, made, create)).toBe('new-Office');
		expect(await folderFor('Office', null, folders, made, create)).toBe('new-Office');
		expect(await folderFor('Old', null, folders, made, create)).toBe('f-old');
		expect(await folderFor('Sub', null, folders, made, create)).toBe('new-Sub');
		expect(await folderFor(null, null, folders, made, create)).toBeNull();
		expect(created).toEqual(['Office', 'Sub']);
	});

	it('knows an RDP host saved with the same host in another case', () => {
		const h = { name: 'a', host: 'PC.lan', port: 3389, username: 'ann', domain: null, folder: null };
		expect(rdpAlreadyImported(h, [saved({ kind: 'rdp', host: 'pc.LAN', port: 3389, username: 'ann' })])).toBe(true);
		expect(rdpAlreadyImported(h, [saved({ kind: 'ssh', host: 'pc.lan', port: 3389, username: 'ann' })])).toBe(false);
	});
});
