// The names `invoke` accepts and their argument and reply types, from the generated contract
// ($lib/api/generated/contract.ts, written by the back end's build from its command modules).
import type { Commands, Events, PluginCommands } from '$lib/api/generated/contract';

type Contract = Commands & PluginCommands;

/** Every name the back end answers: its commands and the shell's plug-in commands. */
export type CommandName = keyof Contract & string;
export type ArgsOf<K extends CommandName> = Contract[K]['args'];
export type ReplyOf<K extends CommandName> = Contract[K]['reply'];

/** The arguments as `invoke` takes them: optional where the command takes none that must be given. */
export type ArgsParam<K extends CommandName> =
	Record<string, never> extends ArgsOf<K> ? [args?: ArgsOf<K>] : [args: ArgsOf<K>];

/**
 * Every event name the page may listen to: the fixed names and the per-connection patterns
 * (`ssh-data-${string}`, ...), so "ssh-data-7" is one and a name outside the map is not.
 */
export type EventName = keyof Events & string;

/** The payload of a declared event, for a fixed name or one matching a pattern. */
export type EventPayload<N extends EventName> = Events[N];
