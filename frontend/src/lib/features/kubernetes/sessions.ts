// The saved SSH sessions a cluster can be reached through (the cluster dialog's route choice, and
// the name the Helm questions give for where helm runs).
import { sessionList } from '$lib/api/sessions';
import type { SessionConfig } from '$lib/api/generated/contract';

/** The saved SSH sessions; empty when they cannot be listed. */
export async function sshSessions(): Promise<SessionConfig[]> {
	try {
		return (await sessionList()).filter((s) => (s.kind ?? 'ssh') === 'ssh');
	} catch {
		return [];
	}
}

/** The name of saved session `id`, or the id when it is not listed. */
export async function sessionName(id: string): Promise<string> {
	return (await sshSessions()).find((s) => s.id === id)?.name ?? id;
}
