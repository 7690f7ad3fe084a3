// Running SQL under the back end's guard: a "confirm" answer asks the user with the confirmation
// dialog and runs the script again, confirmed, only on yes.
import { dbApi as db } from '$lib/api/db';
import type { AnalyzedStatement, DbConnection, QueryResult, StatementError } from '$lib/api/db';
import { settings } from '$lib/stores/settings.svelte';

export interface RunQuestion {
	statements: AnalyzedStatement[];
	connection: DbConnection;
	answer: (yes: boolean) => void;
}

class RunQuestions {
	current = $state.raw<RunQuestion | null>(null);
}

export const runQuestions = new RunQuestions();

/** Asks whether the statements may run; a newer question answers the older one with no. */
export function askToRun(statements: AnalyzedStatement[], connection: DbConnection): Promise<boolean> {
	runQuestions.current?.answer(false);
	return new Promise((resolve) => {
		const question: RunQuestion = {
			statements,
			connection,
			answer: (yes) => {
				if (runQuestions.current === question) runQuestions.current = null;
				resolve(yes);
			}
		};
		runQuestions.current = question;
	});
}

/** The choices of the statement time limit in minutes; 0 is none. */
export const STATEMENT_LIMIT_MINUTES: readonly number[] = [5, 15, 30, 60, 120, 240, 480, 1440, 0];

/** The stored setting as the back end takes it: a whole number of minutes, 60 when not one. */
export function statementLimitMinutes(stored: unknown): number {
	const minutes = Number(stored);
	return Number.isInteger(minutes) && minutes >= 0 ? minutes : 60;
}

export interface RunOutcome {
	results: QueryResult[];
	error: StatementError | null;
}

/** Runs `script`; null when the user declined. A rejection (read-only, no SQL, not connected) passes through. */
export async function runGuarded(
	connection: DbConnection,
	args: { database: string; owner: string; script: string; maxRows: number | null },
	execute = db.dbExecute
): Promise<RunOutcome | null> {
	// Each statement may run for the statement time limit the user set (Settings → Databases).
	const limited = { ...args, timeLimitMinutes: statementLimitMinutes(settings.dbStatementLimitMinutes) };
	const first = await execute({ id: connection.id, ...limited, confirmed: false });
	if (first.status === 'done') return { results: first.results, error: first.error };
	if (!(await askToRun(first.statements, connection))) return null;
	const again = await execute({ id: connection.id, ...limited, confirmed: true });
	return again.status === 'done' ? { results: again.results, error: again.error } : null;
}
