// The pages of the work area: the terminal page, then the DevOps pages the user switched on.
import type { IconName } from '$lib/components/icons';

export interface PageInfo {
	id: string;
	labelKey: string;
	icon: IconName;
}

export const TERMINAL_PAGE: PageInfo = { id: 'terminal', labelKey: 'nav.terminal', icon: 'terminal' };

export const DEVOPS_PAGES: readonly PageInfo[] = [
	{ id: 'ansible', labelKey: 'nav.ansible', icon: 'list-check' },
	{ id: 'tofu', labelKey: 'nav.tofu', icon: 'cubes' },
	{ id: 'databases', labelKey: 'nav.databases', icon: 'database' },
	{ id: 'containers', labelKey: 'nav.containers', icon: 'cube' },
	{ id: 'kubernetes', labelKey: 'nav.kubernetes', icon: 'anchor' }
];

/** Terminal first, then the enabled DevOps pages in their fixed order. */
export function availablePages(devopsTools: readonly string[]): PageInfo[] {
	return [TERMINAL_PAGE, ...DEVOPS_PAGES.filter((page) => devopsTools.includes(page.id))];
}
