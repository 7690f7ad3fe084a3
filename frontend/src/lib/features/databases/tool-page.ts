// The databases page in the DevOps page picker.
import type { ToolPage } from '$lib/pages/tool-page';

export default {
	id: 'databases',
	labelKey: 'nav.databases',
	descKey: 'devops.databases_desc',
	icon: 'database',
	order: 30,
	load: () => import('./DatabasesPage.svelte')
} satisfies ToolPage;
