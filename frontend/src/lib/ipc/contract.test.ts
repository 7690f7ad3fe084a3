// The command contract at the type level: svelte-check fails on any `@ts-expect-error` below that
// stops being an error, so a name outside the contract or a wrong argument record is refused.
import { describe, expect, expectTypeOf, it, vi } from 'vitest';
import type { AuthNotice, ListedVault, SessionConfig } from '$lib/api/generated/contract';
import type { ArgsOf, CommandName, EventName, EventPayload, ReplyOf } from './contract';
import { IpcClient } from './client';
import { invoke, listen, once, setIpcClient } from './index';

describe('the generated command contract', () => {
	it('types arguments and replies from the back end', () => {
		expectTypeOf<ReplyOf<'vault_is_locked'>>().toEqualTypeOf<boolean>();
		expectTypeOf<ArgsOf<'vault_unlock'>>().toEqualTypeOf<{ password: string }>();
		expectTypeOf<ReplyOf<'credential_get_password'>>().toEqualTypeOf<string | null>();
		expectTypeOf<'plugin:window|minimize'>().toMatchTypeOf<CommandName>();
		expectTypeOf<EventPayload<'system-locked'>>().toEqualTypeOf<null>();
		expectTypeOf<EventPayload<'rdp-status-abc'>>().toMatchTypeOf<{ state: string }>();
	});

	it('refuses names and arguments outside the contract', () => {
		const client = { invoke: vi.fn(() => Promise.resolve(true)) } as unknown as IpcClient;
		setIpcClient(client);
		const calls = () => {
			// @ts-expect-error not a command of the back end
			void invoke('no_such_command');
			// @ts-expect-error the argument record needs `password`
			void invoke('vault_unlock', {});
			// @ts-expect-error `vault_id`, not `vaultId`
			void invoke('vault_close', { vaultId: 'v' });
			// @ts-expect-error vault_unlock takes its password
			void invoke('vault_unlock');
			void invoke('vault_is_locked');
		};
		calls();
		expect((client.invoke as ReturnType<typeof vi.fn>).mock.calls.map((c) => c[0])).toEqual([
			'no_such_command',
			'vault_unlock',
			'vault_close',
			'vault_unlock',
			'vault_is_locked'
		]);
		setIpcClient(null);
	});

	it("types the channel client's listeners by the event map too", () => {
		// Checked by the type checker only: nothing here is called.
		const typeOnly = (client: IpcClient) => [
			client.listen('ssh-auth-notice', ({ payload }) => expectTypeOf(payload).toEqualTypeOf<AuthNotice>()),
			// @ts-expect-error a declared event's payload is the map's, not one the caller names
			client.listen<{ text?: unknown }>('ssh-auth-notice', () => {}),
			// The page's own events, outside the map, carry an unknown payload.
			client.once('page-own-event', ({ payload }) => expectTypeOf(payload).toEqualTypeOf<unknown>())
		];
		expect(typeof typeOnly).toBe('function');
	});

	it('types the replies the back end writes by hand', () => {
		expectTypeOf<ReplyOf<'session_list'>>().toEqualTypeOf<SessionConfig[]>();
		expectTypeOf<ReplyOf<'vault_list'>>().toEqualTypeOf<ListedVault[]>();
		expectTypeOf<ReplyOf<'vault_duplicates'>>().toEqualTypeOf<ListedVault[][]>();
		expectTypeOf<ReplyOf<'vault_get_turso_config'>>().toEqualTypeOf<[string | null, string | null]>();
		expectTypeOf<ReplyOf<'wsl_list_distros'>>().toEqualTypeOf<string[]>();
		expectTypeOf<ReplyOf<'app_update_check'>>().toEqualTypeOf<{
			version: string;
			url: string;
			notes: string | null;
		} | null>();
		// A stored session leaves out its empty members: they may be missing, never null.
		expectTypeOf<SessionConfig['vault_id']>().toEqualTypeOf<string | undefined>();
		expectTypeOf<SessionConfig['folder_id']>().toEqualTypeOf<string | null>();
		expectTypeOf<ListedVault['offline']>().toEqualTypeOf<boolean>();
	});

	it('types events from the event map and refuses names outside it', async () => {
		expectTypeOf<'ssh-data-7'>().toMatchTypeOf<EventName>();
		expectTypeOf<EventPayload<'ssh-data-7'>>().toEqualTypeOf<string>();
		expectTypeOf<EventPayload<'vault-synced'>>().toEqualTypeOf<string>();
		expectTypeOf<'no-such-event'>().not.toMatchTypeOf<EventName>();
		const client = { listen: vi.fn(() => Promise.resolve(() => {})), once: vi.fn(() => Promise.resolve(() => {})) };
		setIpcClient(client as unknown as IpcClient);
		await listen('pty-data-3', ({ payload }) => expectTypeOf(payload).toEqualTypeOf<string>());
		await listen('system-locked', ({ payload }) => expectTypeOf(payload).toEqualTypeOf<null>());
		await once('ssh-weak-kex', ({ payload }) => expectTypeOf(payload.kex).toEqualTypeOf<string>());
		// @ts-expect-error not an event of the back end
		await listen('no-such-event', () => {});
		// @ts-expect-error not an event of the back end
		await once('ssh-datum-7', () => {});
		// @ts-expect-error the payload of "ssh-data-<id>" is text
		await listen('ssh-data-7', ({ payload }: { payload: number }) => payload);
		expect(client.listen.mock.calls.map((c: unknown[]) => c[0])).toEqual([
			'pty-data-3',
			'system-locked',
			'no-such-event',
			'ssh-data-7'
		]);
		expect(client.once.mock.calls.map((c: unknown[]) => c[0])).toEqual(['ssh-weak-kex', 'ssh-datum-7']);
		setIpcClient(null);
	});
});
