// Puts colours and fonts that come from data (theme files, typed font names) on an element one
// property at a time through `style.setProperty`, so a value can never become CSS of its own.
export type Painted = Record<string, string | null | undefined>;

function apply(node: HTMLElement, next: Painted, previous: Painted): void {
	for (const key of Object.keys(previous)) if (!(key in next)) node.style.removeProperty(key);
	for (const [key, value] of Object.entries(next)) {
		if (value === null || value === undefined) node.style.removeProperty(key);
		else node.style.setProperty(key, value);
	}
}

export function paint(node: HTMLElement, properties: Painted) {
	let current = properties;
	apply(node, current, {});
	return {
		update(next: Painted) {
			apply(node, next, current);
			current = next;
		}
	};
}
