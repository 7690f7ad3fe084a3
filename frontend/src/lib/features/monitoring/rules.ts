// The host gauges' rules: the colour of a percentage, the memory share, network rates as text,
// the users line and which session is the user's own.
import type { HostStats } from '$lib/api/generated/contract';

export type GaugeTone = 'danger' | 'warning' | 'success' | 'none';

/** Red from 85, amber from 60, green below; no statistics or an absent figure: no colour of its own. */
export function gaugeTone(percent: number | null | undefined): GaugeTone {
	if (percent === undefined || percent === null || !Number.isFinite(percent)) return 'none';
	if (percent >= 85) return 'danger';
	if (percent >= 60) return 'warning';
	return 'success';
}

/** The CSS colour of a tone. */
export function toneColor(tone: GaugeTone): string {
	return tone === 'none' ? 'var(--color-text-secondary)' : `var(--color-${tone})`;
}

/** Used memory in whole percent; 0 when the total is 0; null when the host gave no figures. */
export function ramPercent(stats: Pick<HostStats, 'ramUsed' | 'ramTotal'>): number | null {
	if (stats.ramTotal === null || stats.ramUsed === null) return null;
	if (!stats.ramTotal) return 0;
	return Math.round((stats.ramUsed / stats.ramTotal) * 100);
}

/** What a figure the host did not give reads as. */
export const ABSENT = '—';

/** A percentage as the gauge shows it: the number and "%", or the absent mark. */
export function percentText(percent: number | null | undefined): string {
	return percent === null || percent === undefined || !Number.isFinite(percent) ? ABSENT : `${percent}%`;
}

/** The pollers' cycle: the three seconds between cycles and the half second within one. */
export const SAMPLE_INTERVAL_MS = 3500;

/** Whether a sample taken at `sampledAt` (ms since the epoch) is older than two cycles at `now`. */
export function isStale(sampledAt: number | undefined, now: number): boolean {
	if (!sampledAt) return false;
	return now - sampledAt > 2 * SAMPLE_INTERVAL_MS;
}

const KIB = 1024;
const MIB = KIB * 1024;
const GIB = MIB * 1024;

/** Bytes per second as "B/s", "KB/s" (one decimal), "MB/s" (one decimal) or "GB/s" (two decimals). */
export function formatRate(bytesPerSecond: number | null | undefined): string {
	if (bytesPerSecond === null) return ABSENT;
	const value = bytesPerSecond ?? 0;
	if (value < KIB) return `${Math.round(value)} B/s`;
	if (value < MIB) return `${(value / KIB).toFixed(1)} KB/s`;
	if (value < GIB) return `${(value / MIB).toFixed(1)} MB/s`;
	return `${(value / GIB).toFixed(2)} GB/s`;
}

/** The catalogue key and its values for the number of sessions. */
export function usersLabel(count: number): { key: string; values?: Record<string, number> } {
	if (count === 0) return { key: 'monitoring.no_users' };
	if (count === 1) return { key: 'monitoring.one_user' };
	return { key: 'monitoring.n_users', values: { count } };
}

/** The user part of an SSH tab title ("alice@db01" gives "alice"); empty without "@". */
export function sshUserOf(title: string): string {
	const at = title.indexOf('@');
	return at < 0 ? '' : title.slice(0, at);
}

/** Whether a session entry ("user@tty (origin)" or a bare line) is the SSH user's own. */
export function isOwnSession(entry: string, sshUser: string): boolean {
	if (!sshUser) return false;
	const at = entry.indexOf('@');
	return (at < 0 ? entry : entry.slice(0, at)) === sshUser;
}
