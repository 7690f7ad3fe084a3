// The engine picker's labels: each engine kind's catalogue text.
import type { AnsibleEngineKind } from '$lib/api/generated/contract';
import { t } from '$lib/i18n/catalogue.svelte';

const KEYS: Record<AnsibleEngineKind, string> = {
	native: 'ansible.engine_native',
	wsl: 'ansible.engine_wsl',
	container: 'ansible.engine_container',
	remote: 'ansible.engine_remote'
};

export const engineLabel = (kind: AnsibleEngineKind) => t(KEYS[kind]);
