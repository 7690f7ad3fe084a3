// The DevOps tools this build has a page for, in the page picker's order, and switching one in the
// `devopsTools` setting. Ansible, OpenTofu and Kubernetes join the list with their pages.
export const BUILT_DEVOPS_TOOLS = [
	{ id: 'databases', label: 'nav.databases', desc: 'devops.databases_desc' },
	{ id: 'containers', label: 'nav.containers', desc: 'devops.containers_desc' }
] as const;

/** The setting's list with `tool` in it (once) or out of it; the other entries keep their order. */
export function withTool(tools: readonly string[], tool: string, enabled: boolean): string[] {
	const rest = tools.filter((id) => id !== tool);
	return enabled ? [...rest, tool] : rest;
}
