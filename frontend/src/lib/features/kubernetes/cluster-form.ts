// The rules of the cluster dialog: the largest kubeconfig file read, the name a cluster is saved
// under, which context stays chosen when the contexts are listed again, and when Save is possible.

export const MAX_KUBECONFIG_BYTES = 1_000_000;

/** The typed name, trimmed; left empty, the context's (whether the kubeconfig was pasted or read from a file). */
export function clusterName(typed: string, context: string): string {
	return typed.trim() || context;
}

/** The chosen context after the list changed: it stays if listed, else the file's current one, else the first. */
export function keptContext(names: readonly string[], chosen: string, current: string | null): string {
	if (chosen && names.includes(chosen)) return chosen;
	if (current && names.includes(current)) return current;
	return names[0] ?? '';
}

export interface SaveState {
	/** Editing a saved cluster (an empty text keeps its kubeconfig). */
	existing: boolean;
	text: string;
	context: string;
	/** How many contexts the text lists (null while not read, or when reading failed). */
	contexts: number | null;
}

export function canSave(state: SaveState): boolean {
	if (!state.context) return false;
	if (state.existing && state.text.trim() === '') return true;
	return (state.contexts ?? 0) > 0;
}
