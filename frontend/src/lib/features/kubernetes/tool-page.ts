// The Kubernetes page in the DevOps page picker.
import type { ToolPage } from '$lib/pages/tool-page';

export default {
	id: 'kubernetes',
	labelKey: 'nav.kubernetes',
	descKey: 'devops.kubernetes_desc',
	icon: 'anchor',
	order: 50,
	load: () => import('./KubernetesPage.svelte')
} satisfies ToolPage;
