// Servers found on this device or behind an open SSH tab, per machine.
import { dbApi as db } from '$lib/api/db';
import type { DetectedDatabase } from '$lib/api/db';
import { t } from '$lib/i18n/catalogue.svelte';
import { errorText } from '$lib/ipc';
import { toast } from '$lib/stores/toasts.svelte';

export interface Machine {
	key: string;
	title: string;
	/** The SSH tab's connection; null for this device. */
	connectionId: string | null;
}

class Discovery {
	found = $state<Record<string, DetectedDatabase[]>>({});
	searching = $state<Record<string, boolean>>({});

	async find(machine: Machine): Promise<void> {
		if (this.searching[machine.key]) return;
		this.searching = { ...this.searching, [machine.key]: true };
		try {
			const list = await db.dbDetect(machine.connectionId);
			this.found = { ...this.found, [machine.key]: list };
			if (list.length === 0) toast(t('db.none_found'), 'info');
		} catch (error) {
			toast(errorText(error), 'error', 6000);
		} finally {
			this.searching = { ...this.searching, [machine.key]: false };
		}
	}
}

export const discovery = new Discovery();

export const THIS_DEVICE = 'local';
