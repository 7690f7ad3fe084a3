// The log sources of the DevOps pages: the saved rules of each owner (a saved host's or cluster's
// id; "unsaved" keeps them in memory until the application closes) and the last choice per owner
// and target for this session.
import { devopsLogRules, devopsLogRulesSave, type LogRule, type LogView } from '$lib/api/container';

export const UNSAVED = 'unsaved';
export const DEFAULT_VIEW: LogView = { tail: 500, sinceSecs: null, timestamps: false };
export const TAILS = [100, 500, 2000];
/** Seconds; null: all. */
export const SINCES: (number | null)[] = [null, 300, 900, 3600, 86400];
export const DEFAULT_LINES = 500;

export type LogSourceChoice =
	| { kind: 'output'; view: LogView }
	| { kind: 'files'; paths: string[]; lines: number; label: string; rule: LogRule | null };

class LogSourceStore {
	rules = $state<Record<string, LogRule[]>>({});
	private choices = new Map<string, LogSourceChoice>();

	async load(owner: string): Promise<void> {
		if (owner === UNSAVED) return;
		try {
			const rules = await devopsLogRules(owner);
			this.rules = { ...this.rules, [owner]: rules };
		} catch {
			// Without saved rules the engine's output and custom files are still offered.
		}
	}

	rulesOf(owner: string): LogRule[] {
		return this.rules[owner] ?? [];
	}

	async save(owner: string, rules: LogRule[]): Promise<void> {
		if (owner !== UNSAVED) await devopsLogRulesSave(owner, rules);
		this.rules = { ...this.rules, [owner]: rules };
	}

	choice(owner: string, target: string): LogSourceChoice {
		return this.choices.get(`${owner}\u0000${target}`) ?? { kind: 'output', view: DEFAULT_VIEW };
	}

	setChoice(owner: string, target: string, choice: LogSourceChoice): void {
		this.choices.set(`${owner}\u0000${target}`, choice);
	}
}

export const logSources = new LogSourceStore();
