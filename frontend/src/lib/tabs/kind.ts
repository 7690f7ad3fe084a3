// What every tab has whatever its kind, the entry a kind of tab has in the registry (kinds/index.ts):
// its fresh title, the fields it opens with, its view, what closing it ends and what a reconnect
// sends again, and the registry's type.
import type { Component } from 'svelte';
import type { IconName } from '$lib/components/icons';
import type { SshConnectParams } from '$lib/api/ssh';

export type LinkState = 'up' | 'down' | 'reconnecting';

/** The fields of every tab. */
export interface TabBase {
	id: string;
	title: string;
	active: boolean;
	sessionName?: string;
	detectedOs?: string;
	link?: LinkState;
	groupId?: string;
}

/** What every kind is opened with: the title (else the kind's own, numbered) and the saved session's name and system. */
export interface OpenBase {
	title?: string;
	sessionName?: string;
	detectedOs?: string;
}

/** What the store gives a kind when one of its tabs is closed. */
export interface TabEnd {
	/** The tab's local program was started on the back end. */
	started: boolean;
	/** Lets go of an SSH connection; it ends once no tab holds it any more. */
	release(connectionId: string | undefined): void;
}

/** The props of every tab view. */
export interface TabViewProps<T> {
	tab: T;
	visible: boolean;
}

export interface TabKind<T extends TabBase & { type: string }, O extends OpenBase> {
	/** The title of a fresh tab; a taken one is numbered ("Local 2"). */
	title: string;
	/** The catalogue key of that title when it is translated (tabs still so titled follow a language switch). */
	titleKey?: string;
	/** The icon beside its tabs' titles in the tab bar. */
	icon: IconName;
	/** The kind's own fields of a new tab `id` (its `type` among them), from what it is opened with. */
	open(id: string, options: O): Omit<T, keyof TabBase>;
	/** The tab's view in the work area, loaded with the first tab that shows it. */
	view(): Promise<Component<TabViewProps<T>>>;
	/** Ends what the tab holds on the back end; called once the tab is out of the list. */
	close(tab: T, end: TabEnd): void;
	/** The connect record a reconnect sends again; kinds that do not reconnect have none. */
	reconnect?(tab: T): SshConnectParams | undefined;
}

/**
 * Every kind of tab by its type. Each file of kinds/ is one kind: it exports its entry as its
 * default and adds it here,
 *   declare module '../kind' { interface TabKinds { demo: typeof demo } }
 * so that a new kind of tab is one new file.
 */
// eslint-disable-next-line @typescript-eslint/no-empty-object-type -- filled by the kind files
export interface TabKinds {}

/** The values of `fields` that are given (an absent option is no field of the tab). */
export function given<T extends object>(fields: T): Partial<T> {
	return Object.fromEntries(Object.entries(fields).filter(([, v]) => v !== undefined)) as Partial<T>;
}

/** A view loaded once, on first use. */
export function lazyView<T>(
	load: () => Promise<{ default: Component<TabViewProps<T>> }>
): () => Promise<Component<TabViewProps<T>>> {
	let loading: Promise<Component<TabViewProps<T>>> | null = null;
	return () => (loading ??= load().then((module) => module.default));
}
