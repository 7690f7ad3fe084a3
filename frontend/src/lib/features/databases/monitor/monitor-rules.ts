// The server monitor's rules: which sessions are idle and hidden, how long a query has run, which
// rows stand out, and which sessions can be cancelled or ended.
import type { DbEngine, ServerSession } from '$lib/api/db';

/** The monitor refreshes this often while auto-refresh is on and its tab is shown. */
export const REFRESH_MS = 3000;
/** A query running longer than this is highlighted. */
export const LONG_SECONDS = 30;
/** How the client's own sessions are labelled in place of their actions. */
export const OWN_SESSION_LABEL = 'Quorv';

const IDLE_STATES = new Set(['idle', 'sleep', 'sleeping']);

/** A session without a query, or in state idle, sleep or sleeping. */
export function isIdle(session: ServerSession): boolean {
	if (!session.query || session.query.trim() === '') return true;
	return IDLE_STATES.has((session.state ?? '').trim().toLowerCase());
}

/** The sessions shown: the idle ones only with show-idle on. */
export function visibleSessions(sessions: readonly ServerSession[], showIdle: boolean): ServerSession[] {
	return showIdle ? [...sessions] : sessions.filter((s) => !isIdle(s));
}

/** "42s" under a minute, "3m 5s" under an hour, else "2h 7m"; empty when unknown. */
export function durationText(seconds: number | null): string {
	if (seconds === null || !Number.isFinite(seconds) || seconds < 0) return '';
	const whole = Math.floor(seconds);
	if (whole < 60) return `${whole}s`;
	if (whole < 3600) return `${Math.floor(whole / 60)}m ${whole % 60}s`;
	return `${Math.floor(whole / 3600)}h ${Math.floor((whole % 3600) / 60)}m`;
}

/** A query (not an idle session) running longer than 30 s. */
export function isLong(session: ServerSession): boolean {
	return !isIdle(session) && (session.seconds ?? 0) > LONG_SECONDS;
}

/** Cancel query: not on SQL Server, not for idle or own sessions. */
export function canCancelQuery(engine: DbEngine, session: ServerSession): boolean {
	return engine !== 'mssql' && !session.isSelf && !isIdle(session);
}

/** The key of the empty list's sentence: no sessions at all, or none active. */
export function emptyListKey(all: number): 'db.no_sessions' | 'db.no_active_sessions' {
	return all === 0 ? 'db.no_sessions' : 'db.no_active_sessions';
}
