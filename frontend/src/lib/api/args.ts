// Argument helpers shared by the typed wrappers: optional values are always sent, as null.

/** An optional value: the value, or null when the caller has none. */
export function opt<T>(value: T | undefined | null): T | null {
	return value === undefined ? null : value;
}

/** An optional text that may be blank: trimmed, and null when nothing is left. */
export function optText(value: string | undefined | null): string | null {
	const trimmed = (value ?? '').trim();
	return trimmed === '' ? null : trimmed;
}

/** An optional identifier or switch: null when falsy. */
export function optId<T>(value: T | undefined | null | '' | false | 0): T | null {
	return value ? value : null;
}
