// The OpenTofu page in the DevOps page picker.
import type { ToolPage } from '$lib/pages/tool-page';

export default {
	id: 'tofu',
	labelKey: 'nav.tofu',
	descKey: 'devops.tofu_desc',
	icon: 'cubes',
	program: 'tofu',
	order: 20,
	load: () => import('./TofuPage.svelte')
} satisfies ToolPage;
