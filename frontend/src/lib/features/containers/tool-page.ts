// The containers page in the DevOps page picker.
import type { ToolPage } from '$lib/pages/tool-page';

export default {
	id: 'containers',
	labelKey: 'nav.containers',
	descKey: 'devops.containers_desc',
	icon: 'cube',
	order: 40,
	load: () => import('./ContainersPage.svelte')
} satisfies ToolPage;
