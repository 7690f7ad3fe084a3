// The kinds of tab, one entry each: a new kind is one file in this folder and one line here.
import type { TabKind } from '../kind';
import { local } from './local';
import { rdp } from './rdp';
import { ssh } from './ssh';
import { vnc } from './vnc';

export const tabKinds = { ssh, local, rdp, vnc };

type Kinds = typeof tabKinds;
export type TabType = keyof Kinds;
type KindTab<K> = K extends TabKind<infer T, infer _O> ? T : never;
type KindOptions<K> = K extends TabKind<infer _T, infer O> ? O : never;

/** A tab of kind `K`. */
export type TabOf<K extends TabType> = KindTab<Kinds[K]>;
/** A tab of any kind: `type` tells which. */
export type Tab = TabOf<TabType>;
/** What a tab of kind `K` is opened with. */
export type OpenTabOptions<K extends TabType> = KindOptions<Kinds[K]>;

/** The registry entry of kind `type`. */
export function kindOf<K extends TabType>(type: K): TabKind<TabOf<K>, OpenTabOptions<K>> {
	// The entries are typed one by one above; a lookup by a name not known here cannot see that.
	return tabKinds[type] as unknown as TabKind<TabOf<K>, OpenTabOptions<K>>;
}
