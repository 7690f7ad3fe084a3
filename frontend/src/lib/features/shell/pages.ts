// The pages of the work area: the terminal page, then the DevOps pages the user switched on.
import type { IconName } from '$lib/components/icons';
import { TOOL_PAGES } from '$lib/pages';

export interface PageInfo {
	id: string;
	labelKey: string;
	icon: IconName;
}

export const TERMINAL_PAGE: PageInfo = { id: 'terminal', labelKey: 'nav.terminal', icon: 'terminal' };

export const DEVOPS_PAGES: readonly PageInfo[] = TOOL_PAGES.map(({ id, labelKey, icon }) => ({ id, labelKey, icon }));

/** Terminal first, then the enabled DevOps pages in their fixed order. */
export function availablePages(devopsTools: readonly string[]): PageInfo[] {
	return [TERMINAL_PAGE, ...DEVOPS_PAGES.filter((page) => devopsTools.includes(page.id))];
}
