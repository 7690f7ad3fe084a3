// Cutting a parsed frame into pieces and putting it together again: the heavy arrays of a value
// (a query's rows) are taken out of it and travel in pieces of about PIECE_WEIGHT values each, so
// that each message from the worker that parsed it is copied into the page in a short task of its
// own.

/** About how many values (a string counting one more per STRING_CHARS characters) one message
 * carries. */
export const PIECE_WEIGHT = 50_000;
const STRING_CHARS = 100;

export type Path = (string | number)[];

/** What the worker sends for one frame, in this order: the value without its heavy arrays (each
 * left empty, its place in `paths`), each array's elements in pieces, then the end. */
export type PieceMessage =
	| { id: number; failed: true }
	| { id: number; skeleton: unknown; paths: Path[] }
	| { id: number; piece: number; items: unknown[] }
	| { id: number; done: true };

type Node = Record<string | number, unknown>;

/** How much copying `value` costs, in values. */
export function weightOf(value: unknown): number {
	if (typeof value === 'string') return 1 + Math.floor(value.length / STRING_CHARS);
	if (value === null || typeof value !== 'object') return 1;
	let weight = 1;
	for (const child of Object.values(value as Node)) weight += weightOf(child);
	return weight;
}

/** The elements of `items` in groups of about PIECE_WEIGHT (an element heavier than that alone). */
function groups(items: unknown[]): unknown[][] {
	const out: unknown[][] = [];
	let group: unknown[] = [];
	let weight = 0;
	for (const item of items) {
		const w = weightOf(item);
		if (group.length > 0 && weight + w > PIECE_WEIGHT) {
			out.push(group);
			group = [];
			weight = 0;
		}
		group.push(item);
		weight += w;
	}
	if (group.length > 0) out.push(group);
	return out;
}

/** Takes the heavy arrays out of `value` (in place), each where cutting helps: an array heavier
 * than PIECE_WEIGHT none of whose elements is; inside a heavier element the search goes on. A
 * heavy array at the top is taken out as the path []. */
export function cutHeavyArrays(value: unknown): { skeleton: unknown; cuts: { path: Path; pieces: unknown[][] }[] } {
	const cuts: { path: Path; pieces: unknown[][] }[] = [];
	const heavy = (v: unknown) => v !== null && typeof v === 'object' && weightOf(v) > PIECE_WEIGHT;
	const cuttable = (v: unknown[]) => v.length > 1 && !v.some((item) => heavy(item));
	if (Array.isArray(value) && heavy(value) && cuttable(value))
		return { skeleton: [], cuts: [{ path: [], pieces: groups(value) }] };
	const stack: { node: Node; path: Path }[] = [];
	if (heavy(value)) stack.push({ node: value as Node, path: [] });
	while (stack.length > 0) {
		const { node, path } = stack.pop()!;
		for (const key of Array.isArray(node) ? node.keys() : Object.keys(node)) {
			const child = node[key];
			if (!heavy(child)) continue;
			const at = [...path, key];
			if (Array.isArray(child) && cuttable(child)) {
				cuts.push({ path: at, pieces: groups(child) });
				node[key] = [];
			} else {
				stack.push({ node: child as Node, path: at });
			}
		}
	}
	return { skeleton: value, cuts };
}

/** The worker's messages for one parsed frame. */
export function* piecesOf(id: number, value: unknown): Generator<PieceMessage> {
	const { skeleton, cuts } = cutHeavyArrays(value);
	yield { id, skeleton, paths: cuts.map((cut) => cut.path) };
	for (let k = 0; k < cuts.length; k++) for (const items of cuts[k].pieces) yield { id, piece: k, items };
	yield { id, done: true };
}

/** Puts a frame together from its pieces, in the order the worker sent them. */
export class Assembly {
	private value: unknown = undefined;
	private arrays: unknown[][] = [];

	/** Takes the skeleton; false when a path does not lead to an array (a broken message). */
	begin(skeleton: unknown, paths: Path[]): boolean {
		this.value = skeleton;
		for (const path of paths) {
			let node: unknown = skeleton;
			for (const key of path) node = (node as Node | null)?.[key];
			if (!Array.isArray(node)) return false;
			this.arrays.push(node);
		}
		return true;
	}

	/** Appends a piece's elements to array `k`; false for an array that is not there. */
	add(k: number, items: unknown[]): boolean {
		const target = this.arrays[k];
		if (!target) return false;
		for (const item of items) target.push(item);
		return true;
	}

	get result(): unknown {
		return this.value;
	}
}
