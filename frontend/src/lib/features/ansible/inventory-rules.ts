// Inventory hosts made from saved sessions: which sessions are in the inventory already, the
// cleaned host name, address, port, user, key file and ProxyJump argument, and the groups from the
// session's tags; and the choice lists of the project's files.
import type { AnsibleInventoryGroup, AnsibleInventoryHost, SessionConfig } from '$lib/api/generated/contract';

/** Runs of characters other than letters, digits, "_", "." and "-" become "-", trimmed and collapsed. */
export function cleanName(text: string): string {
	return text
		.trim()
		.replace(/[^\p{L}\p{N}_.-]+/gu, '-')
		.replace(/-+/g, '-')
		.replace(/^-+|-+$/g, '');
}

/** `base` cleaned ("host" when nothing is left), with "-2", "-3", … when it is taken. */
export function freeName(base: string, taken: ReadonlySet<string>): string {
	const name = cleanName(base) || 'host';
	if (!taken.has(name)) return name;
	for (let n = 2; ; n++) if (!taken.has(`${name}-${n}`)) return `${name}-${n}`;
}

/** A session is in the inventory when a host has its address, user and port. */
export function inInventory(session: SessionConfig, hosts: readonly AnsibleInventoryHost[]): boolean {
	return hosts.some(
		(h) =>
			(h.ansibleHost || h.name) === session.host &&
			(h.ansibleUser ?? '') === (session.username ?? '') &&
			(h.ansiblePort ?? 22) === (session.port || 22)
	);
}

/** The host for `session`, its name free among `taken` (which gains it). */
export function hostFromSession(session: SessionConfig, taken: Set<string>): AnsibleInventoryHost {
	const name = freeName(session.name.trim() || session.host, taken);
	taken.add(name);
	const variables: Record<string, string> = {};
	const auth = session.auth_method;
	if (auth.type === 'Key' && auth.path) variables.ansible_ssh_private_key_file = auth.path;
	const jump = session.jump_chain?.[0];
	if (jump) {
		const port = jump.port && jump.port !== 22 ? `:${jump.port}` : '';
		variables.ansible_ssh_common_args = `-oProxyJump=${jump.username}@${jump.host}${port}`;
	}
	const groups: string[] = [];
	for (const tag of session.tags ?? []) {
		const group = cleanName(tag);
		if (group && !groups.includes(group)) groups.push(group);
	}
	return {
		name,
		ansibleHost: session.host,
		ansiblePort: session.port && session.port !== 22 ? session.port : null,
		ansibleUser: session.username || null,
		groups,
		variables
	};
}

/** The inventory with hosts for `sessions` added, and the groups they name that did not exist yet. */
export function addSessions(
	hosts: readonly AnsibleInventoryHost[],
	groups: readonly AnsibleInventoryGroup[],
	sessions: readonly SessionConfig[]
): { hosts: AnsibleInventoryHost[]; groups: AnsibleInventoryGroup[] } {
	const taken = new Set(hosts.map((h) => h.name));
	const added = sessions.map((s) => hostFromSession(s, taken));
	const outGroups = [...groups];
	for (const host of added)
		for (const group of host.groups)
			if (!outGroups.some((g) => g.name === group)) outGroups.push({ name: group, variables: {}, children: [] });
	return { hosts: [...hosts, ...added], groups: outGroups };
}

/** The playbook choices: files ending in .yml or .yaml. */
export const playbookFiles = (files: readonly string[]) => files.filter((f) => /\.ya?ml$/i.test(f));

/** The inventory choices: files ending in .ini or .cfg, or named "hosts". */
export const inventoryFiles = (files: readonly string[]) =>
	files.filter((f) => /\.(ini|cfg)$/i.test(f) || f.split('/').pop() === 'hosts');

/** Extra arguments split at white space. */
export const splitArgs = (text: string) => text.split(/\s+/).filter((word) => word !== '');

/** A comma list as names: trimmed, empty ones left out. */
export const commaList = (text: string) =>
	text
		.split(',')
		.map((x) => x.trim())
		.filter((x) => x !== '');
