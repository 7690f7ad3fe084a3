// The machine-readable lines of a run (`-json`): which stdout lines are messages, what each kind
// of message says, and how they add up to the run's summary (counts, planned changes, drift,
// apply progress, diagnostics, outputs, refreshes).

export type Action = 'create' | 'read' | 'update' | 'replace' | 'delete' | 'move' | 'import' | 'noop';
const ACTIONS: readonly string[] = ['create', 'read', 'update', 'replace', 'delete', 'move', 'import'];

export interface ResourceRef {
	addr: string;
	module: string | null;
	resource: string;
	impliedProvider: string | null;
	resourceType: string | null;
	resourceName: string | null;
	resourceKey: string | number | null;
}

export interface PlannedChange {
	resource: string;
	action: Action;
	reason: string | null;
}

export interface ApplyRow {
	resource: string;
	action: Action;
	state: 'running' | 'done' | 'errored';
	elapsed: number;
	id: string | null;
}

export interface Diagnostic {
	severity: string;
	summary: string;
	detail: string;
	location: string | null;
}

export interface OutputEntry {
	sensitive: boolean;
	type: unknown;
	value: unknown;
	action: string | null;
}

/** Which program ran: OpenTofu, or a Terraform found on the PATH in its place. */
export type ToolProgram = 'OpenTofu' | 'Terraform';

/** The program a binary's path names: "terraform" (any suffix) is Terraform, the rest OpenTofu. */
export function programOfPath(path: string): ToolProgram {
	const name = path.slice(path.lastIndexOf('/') + 1);
	return name.startsWith('terraform') ? 'Terraform' : 'OpenTofu';
}

export interface RunSummary {
	structured: boolean;
	tofuVersion: string | null;
	tofuProgram: ToolProgram;
	summary: { add: number; change: number; remove: number; import: number; operation: string } | null;
	planned: PlannedChange[];
	drift: PlannedChange[];
	apply: ApplyRow[];
	diagnostics: Diagnostic[];
	outputs: Record<string, OutputEntry>;
	refreshed: number;
}

export function emptySummary(): RunSummary {
	return {
		structured: false,
		tofuVersion: null,
		tofuProgram: 'OpenTofu',
		summary: null,
		planned: [],
		drift: [],
		apply: [],
		diagnostics: [],
		outputs: {},
		refreshed: 0
	};
}

export type Message =
	| { type: 'version'; tofu: string | null; program: ToolProgram; ui: string | null }
	| { type: 'log'; level: string; message: string }
	| { type: 'diagnostic'; diagnostic: Diagnostic }
	| { type: 'planned_change' | 'resource_drift'; change: PlannedChange }
	| { type: 'change_summary'; add: number; change: number; remove: number; import: number; operation: string }
	| { type: 'outputs'; outputs: Record<string, OutputEntry> }
	| {
			type: 'hook';
			kind: string;
			resource: string;
			action: Action;
			elapsed: number;
			id: string | null;
	  };

const HOOKS = [
	'apply_start',
	'apply_progress',
	'apply_complete',
	'apply_errored',
	'refresh_start',
	'refresh_complete',
	'provision_start',
	'provision_progress',
	'provision_complete',
	'provision_errored'
];

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);
const text = (v: unknown): string | null => (typeof v === 'string' ? v : null);
const num = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

export function actionOf(value: unknown): Action {
	return typeof value === 'string' && ACTIONS.includes(value) ? (value as Action) : 'noop';
}

/** A message's resource reference; null without an `addr`. */
export function readResource(value: unknown): ResourceRef | null {
	if (!isObj(value)) return null;
	const addr = text(value.addr);
	if (addr === null) return null;
	const key = value.resource_key;
	return {
		addr,
		module: text(value.module),
		resource: text(value.resource) ?? addr,
		impliedProvider: text(value.implied_provider),
		resourceType: text(value.resource_type),
		resourceName: text(value.resource_name),
		resourceKey: typeof key === 'string' || typeof key === 'number' ? key : null
	};
}

function location(range: unknown): string | null {
	if (!isObj(range)) return null;
	const file = text(range.filename);
	if (file === null) return null;
	const start = isObj(range.start) && typeof range.start.line === 'number' ? range.start.line : null;
	return start === null ? file : `${file}:${start}`;
}

/** The message a stdout line holds, or null when it is plain text (or JSON that is not a message). */
export function parseMessage(line: string): Message | null {
	const trimmed = line.trim();
	if (!trimmed.startsWith('{') || !trimmed.endsWith('}')) return null;
	let value: unknown;
	try {
		value = JSON.parse(trimmed);
	} catch {
		return null;
	}
	if (!isObj(value) || typeof value.type !== 'string') return null;
	const message = text(value['@message']) ?? '';
	const level = text(value['@level']) ?? 'info';
	const asLog: Message = { type: 'log', level, message };
	switch (value.type) {
		case 'version':
			return {
				type: 'version',
				tofu: text(value.tofu) ?? text(value.terraform),
				program: text(value.tofu) === null && text(value.terraform) !== null ? 'Terraform' : 'OpenTofu',
				ui: text(value.ui)
			};
		case 'log':
			return asLog;
		case 'diagnostic': {
			const d = isObj(value.diagnostic) ? value.diagnostic : {};
			return {
				type: 'diagnostic',
				diagnostic: {
					severity: text(d.severity) ?? level,
					summary: text(d.summary) ?? message,
					detail: text(d.detail) ?? '',
					location: location(d.range)
				}
			};
		}
		case 'planned_change':
		case 'resource_drift': {
			const change = isObj(value.change) ? value.change : null;
			const resource = readResource(change?.resource);
			if (!change || !resource) return asLog;
			return {
				type: value.type,
				change: { resource: resource.addr, action: actionOf(change.action), reason: text(change.reason) }
			};
		}
		case 'change_summary': {
			const c = value.changes;
			if (!isObj(c)) return asLog;
			return {
				type: 'change_summary',
				add: num(c.add),
				change: num(c.change),
				remove: num(c.remove),
				import: num(c.import),
				operation: text(c.operation) ?? 'plan'
			};
		}
		case 'outputs': {
			if (!isObj(value.outputs)) return asLog;
			const outputs: Record<string, OutputEntry> = {};
			for (const [name, o] of Object.entries(value.outputs)) {
				if (!isObj(o)) continue;
				outputs[name] = { sensitive: o.sensitive === true, type: o.type, value: o.value, action: text(o.action) };
			}
			return { type: 'outputs', outputs };
		}
		default: {
			if (!HOOKS.includes(value.type)) return asLog;
			const hook = isObj(value.hook) ? value.hook : null;
			const resource = readResource(hook?.resource);
			if (!hook || !resource) return asLog;
			const idValue = hook.id_value;
			return {
				type: 'hook',
				kind: value.type,
				resource: resource.addr,
				action: actionOf(hook.action),
				elapsed: num(hook.elapsed_seconds),
				id:
					idValue === undefined || idValue === null
						? null
						: typeof idValue === 'string'
							? idValue
							: JSON.stringify(idValue)
			};
		}
	}
}

function applyRow(summary: RunSummary, resource: string, action: Action): ApplyRow {
	let row = summary.apply.find((r) => r.resource === resource);
	if (!row) {
		row = { resource, action, state: 'running', elapsed: 0, id: null };
		summary.apply.push(row);
	}
	row.action = action;
	return row;
}

/** Adds one message to the summary (in place). */
export function mergeMessage(summary: RunSummary, message: Message): void {
	summary.structured = true;
	switch (message.type) {
		case 'version':
			summary.tofuVersion = message.tofu;
			summary.tofuProgram = message.program;
			return;
		case 'diagnostic':
			summary.diagnostics.push(message.diagnostic);
			return;
		case 'planned_change':
			summary.planned.push(message.change);
			return;
		case 'resource_drift':
			summary.drift.push(message.change);
			return;
		case 'change_summary': {
			const { add, change, remove, operation } = message;
			summary.summary = { add, change, remove, import: message.import, operation };
			return;
		}
		case 'outputs':
			summary.outputs = { ...summary.outputs, ...message.outputs };
			return;
		case 'hook': {
			if (message.kind === 'refresh_complete') summary.refreshed += 1;
			if (!message.kind.startsWith('apply_')) return;
			const row = applyRow(summary, message.resource, message.action);
			if (message.kind === 'apply_progress') row.elapsed = message.elapsed;
			else if (message.kind === 'apply_complete') {
				row.state = 'done';
				row.elapsed = message.elapsed;
				row.id = message.id;
			} else if (message.kind === 'apply_errored') {
				row.state = 'errored';
				row.elapsed = message.elapsed;
			}
			return;
		}
		case 'log':
			return;
	}
}

export const ACTION_GLYPHS: Record<Action, string> = {
	create: '+',
	update: '~',
	delete: '−',
	replace: '±',
	read: '‹',
	move: '→',
	import: '↓',
	noop: '·'
};

export type VerdictLook = 'ok' | 'changes' | 'error';
export interface Verdict {
	key: string;
	look: VerdictLook;
	code: number;
}

/** The chip of a finished run. */
export function verdict(command: string, exitCode: number): Verdict {
	if (command === 'plan') {
		if (exitCode === 0) return { key: 'tofu.plan_no_changes', look: 'ok', code: exitCode };
		if (exitCode === 2) return { key: 'tofu.run_changes_pending', look: 'changes', code: exitCode };
		return { key: 'tofu.run_failed', look: 'error', code: exitCode };
	}
	return exitCode === 0
		? { key: 'tofu.run_succeeded', look: 'ok', code: exitCode }
		: { key: 'tofu.run_failed', look: 'error', code: exitCode };
}

/** A value as the views show it: text as it is, anything else as JSON. */
export function valueText(value: unknown): string {
	if (typeof value === 'string') return value;
	if (value === undefined) return '';
	return JSON.stringify(value);
}
