// Relative times and sizes as the DevOps pages show them.
import type { Translate } from './translate';

/** "5s ago", "3 min ago", "7 h ago", "4 days ago"; a number counts as seconds since 1970. '' when unreadable. */
export function relativeTime(value: number | string | null | undefined, now: number, t: Translate): string {
	let at: number;
	if (typeof value === 'number') at = value * 1000;
	else if (typeof value === 'string' && value.trim() !== '') at = Date.parse(value);
	else return '';
	if (!Number.isFinite(at)) return '';
	const seconds = Math.max(0, (now - at) / 1000);
	if (seconds < 60) return t('time.seconds_ago', { n: Math.round(seconds) });
	if (seconds < 3600) return t('time.minutes_ago', { n: Math.round(seconds / 60) });
	if (seconds < 48 * 3600) return t('time.hours_ago', { n: Math.round(seconds / 3600) });
	return t('time.days_ago', { n: Math.round(seconds / 86400) });
}

const UNITS = ['B', 'KB', 'MB', 'GB', 'TB'];

function scaled(bytes: number, base: number): string {
	if (!Number.isFinite(bytes) || bytes < 0) return '';
	if (bytes < base) return `${Math.round(bytes)} B`;
	let value = bytes;
	let unit = 0;
	while (value >= base && unit < UNITS.length - 1) {
		value /= base;
		unit += 1;
	}
	return `${value < 10 ? value.toFixed(1) : Math.round(value)} ${UNITS[unit]}`;
}

/** Decimal units (1 KB = 1000 B): image sizes. */
export const decimalSize = (bytes: number) => scaled(bytes, 1000);
/** Binary units (1 KB = 1024 B): file sizes. */
export const binarySize = (bytes: number) => scaled(bytes, 1024);
