// The command contract at the type level: svelte-check fails on any `@ts-expect-error` below that
// stops being an error, so a name outside the contract or a wrong argument record is refused.
import { describe, expect, expectTypeOf, it, vi } from 'vitest';
import type { ArgsOf, CommandName, EventPayload, ReplyOf } from './contract';
import { IpcClient } from './client';
import { invoke, setIpcClient } from './index';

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
});
