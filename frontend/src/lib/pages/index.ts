// The DevOps pages of this build: every area folder with a `tool-page.ts` adds its page, so a new
// tool's page is files of its own folder and its catalogue texts, not an edit of shared lists.
import type { ToolPage } from './tool-page';

const files = import.meta.glob<ToolPage>('../features/*/tool-page.ts', { eager: true, import: 'default' });

/** The pages in the picker's order. */
export const TOOL_PAGES: readonly ToolPage[] = Object.values(files).sort((a, b) => a.order - b.order);

export type { PageModule, ToolPage } from './tool-page';
