// The DevOps tools this build has a page for (each area's `tool-page.ts`), in the page picker's
// order, switching one in the `devopsTools` setting, and each tool's status line. A tool that
// runs a program of this device names it as `program` (Ansible "ansible", OpenTofu "tofu"), and
// its status line then comes from `toolchain_check`.
import type { Tool, ToolInstallStatus } from '$lib/api/generated/contract';
import { TOOL_PAGES } from '$lib/pages';

export type DevopsTool = {
	readonly id: Tool;
	readonly label: string;
	readonly desc: string;
	readonly program?: string;
};

export const BUILT_DEVOPS_TOOLS: readonly DevopsTool[] = TOOL_PAGES.map(({ id, labelKey, descKey, program }) => ({
	id,
	label: labelKey,
	desc: descKey,
	...(program === undefined ? {} : { program })
}));

/** A program's check: the status, 'failed' when the check itself failed, undefined until it answers. */
export type ProgramCheck = Pick<ToolInstallStatus, 'installed' | 'version'> | 'failed' | undefined;

/** The status line's catalogue key and values; null shows no line (a program not checked yet). */
export function statusLine(
	program: string | undefined,
	busy: boolean,
	check: ProgramCheck
): { key: string; values?: Record<string, string> } | null {
	if (busy) return { key: 'devops.busy' };
	if (program === undefined) return { key: 'devops.built_in' };
	if (check === undefined) return null;
	if (check === 'failed' || !check.installed) return { key: 'devops.not_installed' };
	if (check.version) return { key: 'devops.installed_version', values: { version: check.version } };
	return { key: 'devops.installed' };
}

/** The setting's list with `tool` in it (once) or out of it; the other entries keep their order. */
export function withTool(tools: readonly string[], tool: string, enabled: boolean): string[] {
	const rest = tools.filter((id) => id !== tool);
	return enabled ? [...rest, tool] : rest;
}
