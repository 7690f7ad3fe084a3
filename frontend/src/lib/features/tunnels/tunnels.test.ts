import { describe, expect, it } from 'vitest';
import type { TunnelInfo, TunnelRequest } from '$lib/api/tunnels';
import { badgeOf, checkForm, defaultForm, parsePort, routeOf, type TunnelForm } from './tunnel-rules';
import { TunnelList, type TunnelCommands } from './tunnels.svelte';

const form = (fields: Partial<TunnelForm>): TunnelForm => ({ ...defaultForm(), ...fields });

describe('the tunnel form', () => {
	it.each([
		['8080', 8080],
		[' 22 ', 22],
		['1', 1],
		['65535', 65535],
		['0', null],
		['70000', null],
		['65536', null],
		['-1', null],
		['80.5', null],
		['1e3', null],
		['0x50', null],
		['', null],
		['８０', null]
	])('port %j reads as %j', (text, port) => {
		expect(parsePort(text)).toBe(port);
	});

	it.each<[string, Partial<TunnelForm>, string | null, string]>([
		['no connection comes first', { localPort: '0' }, null, 'tunnel.no_connection'],
		['local port 0', { localPort: '0' }, 'c1', 'tunnel.invalid_local_port'],
		['local port 70000', { localPort: '70000' }, 'c1', 'tunnel.invalid_local_port'],
		[
			'local port before remote fields',
			{ localPort: 'x', remotePort: 'y', remoteHost: '' },
			'c1',
			'tunnel.invalid_local_port'
		],
		['remote port 0', { remotePort: '0' }, 'c1', 'tunnel.invalid_remote_port'],
		['remote port before host', { remotePort: '99999', remoteHost: ' ' }, 'c1', 'tunnel.invalid_remote_port'],
		['blank host', { remoteHost: '   ' }, 'c1', 'tunnel.remote_host_required'],
		['dynamic with port 0', { kind: 'Dynamic', localPort: '0' }, 'c1', 'tunnel.invalid_local_port']
	])('refuses %s', (_name, fields, connection, key) => {
		expect(checkForm(form(fields), connection)).toEqual({ refusal: key });
	});

	it('sends the defaults of a local forward, the host trimmed', () => {
		expect(checkForm(form({ remoteHost: ' db.internal ' }), 'c1')).toEqual({
			request: { tunnelType: 'Local', localPort: 8080, remoteHost: 'db.internal', remotePort: 80, connectionId: 'c1' }
		});
	});

	it('a dynamic tunnel needs no remote fields and sends an empty host and port 0', () => {
		expect(checkForm(form({ kind: 'Dynamic', localPort: '1080', remoteHost: '', remotePort: 'junk' }), 'c1')).toEqual({
			request: { tunnelType: 'Dynamic', localPort: 1080, remoteHost: '', remotePort: 0, connectionId: 'c1' }
		});
	});
});

const record = (fields: Partial<TunnelInfo>): TunnelInfo => ({
	id: 't1',
	tunnel_type: 'Local',
	local_port: 8080,
	remote_host: 'localhost',
	remote_port: 80,
	connection_id: 'c1',
	active: false,
	last_error: '',
	...fields
});

describe('a listed tunnel', () => {
	it.each<[Partial<TunnelInfo>, string, string, string]>([
		[{}, 'L', 'accent', 'localhost:80'],
		[{ tunnel_type: 'Remote', remote_host: '10.0.0.5', remote_port: 5432 }, 'R', 'warning', '10.0.0.5:5432'],
		[{ tunnel_type: 'Dynamic', remote_host: '', remote_port: 0 }, 'D', 'success', 'SOCKS'],
		[{ remote_host: '::1', remote_port: 22 }, 'L', 'accent', '[::1]:22']
	])('%j shows %s in %s, leading to %s', (fields, letter, tone, to) => {
		const tunnel = record(fields);
		expect(badgeOf(tunnel.tunnel_type)).toEqual({ letter, tone });
		expect(routeOf(tunnel)).toEqual({ from: 'localhost:8080', to });
	});
});

/** Commands over an in-memory registry, as the back end keeps it: records are never deleted. */
function fakeBackEnd() {
	const records = new Map<string, TunnelInfo>();
	const calls: string[] = [];
	let next = 0;
	let failStop: string | null = null;
	const commands: TunnelCommands = {
		list: async () => [...records.values()].map((r) => ({ ...r })),
		create: async (request: TunnelRequest) => {
			calls.push(`create ${request.tunnelType} ${request.localPort}`);
			const made = record({
				id: `t${(next += 1)}`,
				tunnel_type: request.tunnelType,
				local_port: request.localPort,
				remote_host: request.remoteHost,
				remote_port: request.remotePort,
				connection_id: request.connectionId
			});
			records.set(made.id, made);
			return { ...made };
		},
		start: async (id) => {
			calls.push(`start ${id}`);
			const r = records.get(id);
			if (!r) throw new Error(`Tunnel not found: ${id}`);
			if (r.tunnel_type === 'Remote') throw new Error('Not implemented: Remote port forwarding');
			r.active = true;
			return null;
		},
		stop: async (id) => {
			calls.push(`stop ${id}`);
			if (failStop) throw new Error(failStop);
			const r = records.get(id);
			if (!r) throw new Error(`Tunnel not found: ${id}`);
			r.active = false;
			return null;
		}
	};
	return {
		commands,
		calls,
		records,
		failStopWith: (text: string | null) => (failStop = text)
	};
}

function panel() {
	const back = fakeBackEnd();
	const toasts: [string, string][] = [];
	const list = new TunnelList(back.commands, (message, type) => toasts.push([type, message]));
	return { back, toasts, list };
}

describe('the tunnel list', () => {
	it('a refused form sends nothing and toasts the reason', async () => {
		const { back, toasts, list } = panel();
		expect(await list.create(form({ localPort: '70000' }), 'c1')).toBe(false);
		expect(await list.create(form({}), undefined)).toBe(false);
		expect(back.calls).toEqual([]);
		expect(toasts).toEqual([
			['error', 'Invalid local port (1-65535)'],
			['error', 'No active connection selected']
		]);
	});

	it('create, start and stop keep the row and its state, with their toasts', async () => {
		const { toasts, list } = panel();
		expect(await list.create(form({ localPort: '9001' }), 'c1')).toBe(true);
		const [made] = list.tunnels;
		expect(made.active).toBe(false);
		await list.start(made.id);
		expect(list.tunnels[0].active).toBe(true);
		await list.stop(made.id);
		expect(list.tunnels[0].active).toBe(false);
		expect(toasts).toEqual([
			['success', 'Tunnel for port 9001 created, not started: use Start tunnel on its row.'],
			['success', 'Tunnel on port 9001 started'],
			['info', 'Tunnel on port 9001 stopped']
		]);
	});

	it('a failed start leaves the tunnel inactive and names the reason', async () => {
		const { back, toasts, list } = panel();
		back.records.set('r1', record({ id: 'r1', tunnel_type: 'Remote' }));
		await list.load();
		await list.start('r1');
		expect(list.tunnels[0].active).toBe(false);
		expect(toasts).toEqual([['error', 'Failed to start tunnel: Not implemented: Remote port forwarding']]);
	});

	it('removing an active tunnel stops it first, and it stays hidden after a reload', async () => {
		const { back, toasts, list } = panel();
		await list.create(form({ localPort: '9002' }), 'c1');
		await list.create(form({ kind: 'Dynamic', localPort: '9003' }), 'c1');
		const [local, dynamic] = list.tunnels.map((t) => t.id);
		await list.start(local);
		await list.remove(local);
		expect(back.calls).toContain(`stop ${local}`);
		expect(back.records.get(local)?.active).toBe(false);
		expect(toasts.at(-1)).toEqual(['info', 'Tunnel removed']);
		await list.load();
		expect(list.tunnels.map((t) => t.id)).toEqual([dynamic]);
	});

	it('removing an inactive tunnel sends no command', async () => {
		const { back, list } = panel();
		await list.create(form({}), 'c1');
		back.calls.length = 0;
		await list.remove(list.tunnels[0].id);
		expect(back.calls).toEqual([]);
		expect(list.tunnels).toEqual([]);
	});

	it('when the stop before a removal fails, the row stays and says why', async () => {
		const { back, toasts, list } = panel();
		await list.create(form({}), 'c1');
		const id = list.tunnels[0].id;
		await list.start(id);
		back.failStopWith('Port forwarding is not available in this build yet.');
		await list.remove(id);
		expect(list.tunnels.map((t) => [t.id, t.active])).toEqual([[id, true]]);
		expect(toasts.at(-1)).toEqual([
			'error',
			'Failed to stop tunnel: Port forwarding is not available in this build yet.'
		]);
		back.failStopWith(null);
		await list.load();
		expect(list.tunnels.map((t) => t.id)).toEqual([id]);
	});

	it('a second click while an action runs sends nothing more', async () => {
		const { back, list } = panel();
		await list.create(form({}), 'c1');
		const id = list.tunnels[0].id;
		await Promise.all([list.start(id), list.start(id), list.remove(id)]);
		expect(back.calls.filter((c) => c.startsWith('start'))).toHaveLength(1);
		expect(list.tunnels).toHaveLength(1);
	});

	it('a failed load keeps the reason for the panel', async () => {
		const { back, list } = panel();
		back.commands.list = async () => {
			throw new Error('Tunnels are not available in this build yet.');
		};
		const quiet = console.error;
		console.error = () => {};
		try {
			await list.load();
		} finally {
			console.error = quiet;
		}
		expect(list.loadError).toBe('Tunnels are not available in this build yet.');
		expect(list.loading).toBe(false);
	});
});
