// How a DevOps project card shows its folder and when it was last opened.

/** The path as a card shows it: its last 50 characters behind "..." when longer. */
export function shortPath(path: string): string {
	return path.length > 50 ? `...${path.slice(-50)}` : path;
}

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

/** A date text, or seconds since the epoch (as a number or digits), as "2026 Dec 20 08:30"; null when unreadable. */
export function openedText(value: string | number | null | undefined): string | null {
	if (value === null || value === undefined || value === '') return null;
	const seconds = typeof value === 'number' ? value : /^\d+$/.test(value) ? Number(value) : null;
	const date = seconds !== null ? new Date(seconds * 1000) : new Date(value);
	if (Number.isNaN(date.getTime())) return null;
	const two = (n: number) => String(n).padStart(2, '0');
	return `${date.getFullYear()} ${MONTHS[date.getMonth()]} ${date.getDate()} ${two(date.getHours())}:${two(date.getMinutes())}`;
}
