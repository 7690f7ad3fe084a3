// The kinds of tab: every other file in this folder is one kind (its default export, named by the
// file), which also adds itself to `TabKinds` ($lib/tabs/kind), so a new kind is one new file.
import type { TabKind, TabKinds } from '../kind';

// eslint-disable-next-line @typescript-eslint/no-explicit-any -- each file's entry is typed in TabKinds
type AnyKind = TabKind<any, any>;
const files = import.meta.glob<AnyKind>(['./*.ts', '!./index.ts', '!./*.test.ts'], { eager: true, import: 'default' });

// The file's name is the kind's type: ./vnc.ts holds the entry of `type: 'vnc'` tabs.
export const tabKinds = Object.fromEntries(
	Object.entries(files).map(([path, kind]) => [path.slice('./'.length, -'.ts'.length), kind])
) as unknown as TabKinds;

type Kinds = TabKinds;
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
	// The entries are typed one by one in TabKinds; a lookup by a name not known here cannot see that.
	return tabKinds[type] as unknown as TabKind<TabOf<K>, OpenTabOptions<K>>;
}
