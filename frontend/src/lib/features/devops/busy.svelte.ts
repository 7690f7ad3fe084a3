// Which DevOps tools have a run in progress: the settings page does not let such a tool be turned
// off until it finishes. Each page reports its own.
class DevopsBusy {
	tools = $state<Record<string, boolean>>({});

	set(tool: string, busy: boolean): void {
		if ((this.tools[tool] ?? false) !== busy) this.tools = { ...this.tools, [tool]: busy };
	}

	of(tool: string): boolean {
		return this.tools[tool] ?? false;
	}
}

export const devopsBusy = new DevopsBusy();
