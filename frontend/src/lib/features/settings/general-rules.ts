// Rules of the General page: the X11 server's progress line and the problem report's issue text.

export interface X11Progress {
	stage: string;
	done: number;
	total: number;
}

export function x11Percent(progress: X11Progress | null): number {
	if (!progress || !(progress.total > 0)) return 0;
	return Math.min(100, Math.round((progress.done / progress.total) * 100));
}

const MB = 1_048_576;
const mb = (bytes: number) => (bytes / MB).toFixed(1);

/** The catalogue key and values of the progress text. */
export function x11ProgressText(progress: X11Progress | null): { key: string; values?: Record<string, string> } {
	if (!progress) return { key: 'settings.x11_preparing' };
	if (progress.stage === 'download')
		return { key: 'settings.x11_downloading', values: { done: mb(progress.done), total: mb(progress.total) } };
	if (progress.stage === 'verify') return { key: 'settings.x11_verifying' };
	return { key: 'settings.x11_unpacking', values: { done: String(progress.done), total: String(progress.total) } };
}

export interface ReportFacts {
	version: string;
	os: string;
	desktop: string | null;
	problems: readonly string[];
}

export const ISSUE_URL_LIMIT = 7_000;

/** The body of a new issue: the questions, the versions line, the recent problems and the log hint. */
export function issueBody(facts: ReportFacts, problems: readonly string[], sessionsRead: boolean): string {
	const lines = [
		'**What happened**',
		'',
		'',
		'**What you expected**',
		'',
		'',
		'**Steps to reproduce**',
		'1. ',
		'',
		'---',
		[facts.version ? `Quorv ${facts.version}` : '', facts.os, facts.desktop ?? ''].filter(Boolean).join(' · ')
	];
	if (problems.length) lines.push('', 'Recent warnings and errors (cleaned):', '```', ...problems, '```');
	if (sessionsRead) lines.push('', '_Log: drag quorv-report.log from the folder Quorv opened into this box._');
	return lines.join('\n');
}

/** The new-issue address; while too long, the oldest problem line is dropped. */
export function issueUrl(base: string, facts: ReportFacts, sessionsRead: boolean): string {
	let problems = [...facts.problems];
	for (;;) {
		const url = `${base}?body=${encodeURIComponent(issueBody(facts, problems, sessionsRead))}`;
		if (url.length <= ISSUE_URL_LIMIT || problems.length === 0) return url;
		problems = problems.slice(1);
	}
}
