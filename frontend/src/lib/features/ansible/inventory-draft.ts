// The inventory as the editor holds it: every field a text (port, comma lists, "name=value" lines
// of variables), and back to the records `ansible_update_inventory` takes.
import type { AnsibleInventoryGroup, AnsibleInventoryHost } from '$lib/api/ansible';
import { commaList } from './inventory-rules';

export interface HostDraft {
	name: string;
	address: string;
	port: string;
	user: string;
	groups: string;
	variables: string;
}

export interface GroupDraft {
	name: string;
	variables: string;
	children: string;
}

const varsText = (vars: Record<string, string>) =>
	Object.entries(vars)
		.map(([k, v]) => `${k}=${v}`)
		.join('\n');

/** "name=value" lines as variables: blank lines left out, a line without "=" gives an empty value. */
export function varsOf(text: string): Record<string, string> {
	const out: Record<string, string> = {};
	for (const line of text.split('\n')) {
		if (line.trim() === '') continue;
		const at = line.indexOf('=');
		const name = (at < 0 ? line : line.slice(0, at)).trim();
		if (name) out[name] = at < 0 ? '' : line.slice(at + 1).trim();
	}
	return out;
}

export const hostDraft = (h: AnsibleInventoryHost): HostDraft => ({
	name: h.name,
	address: h.ansibleHost ?? '',
	port: h.ansiblePort === null ? '' : String(h.ansiblePort),
	user: h.ansibleUser ?? '',
	groups: h.groups.join(', '),
	variables: varsText(h.variables)
});

export const groupDraft = (g: AnsibleInventoryGroup): GroupDraft => ({
	name: g.name,
	variables: varsText(g.variables),
	children: g.children.join(', ')
});

export function hostOf(d: HostDraft): AnsibleInventoryHost {
	const port = d.port.trim() === '' ? null : Number(d.port.trim());
	return {
		name: d.name.trim(),
		ansibleHost: d.address.trim() || null,
		ansiblePort: port !== null && Number.isInteger(port) ? port : null,
		ansibleUser: d.user.trim() || null,
		groups: commaList(d.groups),
		variables: varsOf(d.variables)
	};
}

export const groupOf = (d: GroupDraft): AnsibleInventoryGroup => ({
	name: d.name.trim(),
	variables: varsOf(d.variables),
	children: commaList(d.children)
});
