// The Ansible page in the DevOps page picker.
import type { ToolPage } from '$lib/pages/tool-page';

export default {
	id: 'ansible',
	labelKey: 'nav.ansible',
	descKey: 'devops.ansible_desc',
	icon: 'list-check',
	program: 'ansible',
	order: 10,
	load: () => import('./AnsiblePage.svelte')
} satisfies ToolPage;
