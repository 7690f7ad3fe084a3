// The rules of the two import dialogs: the host filter (text or /regex/), which hosts are already
// saved, and the arguments of the sessions they create.
import type {
	AuthMethodInput,
	ConfigFile,
	JumpHostConfigInput,
	SshOptions,
	SshOptionsInput
} from '$lib/api/generated/contract';
import type { NewSession, SavedSession } from '$lib/api/sessions';
import type { ConfigHost, ConfigJumpHost } from '$lib/api/sshconfig';

export type HostFilter = { ok: true; test: (texts: string[]) => boolean } | { ok: false; error: string };

/** A filter text: "/pattern/flags" is a regular expression ("i" when no flags; g and y dropped), else a substring. */
export function hostFilter(text: string): HostFilter {
	const m = /^\/(.*)\/([a-z]*)$/s.exec(text);
	if (m) {
		const flags = (m[2] || 'i').replace(/[gy]/g, '');
		try {
			const re = new RegExp(m[1], flags);
			return { ok: true, test: (texts) => texts.some((t) => re.test(t)) };
		} catch (e) {
			return { ok: false, error: e instanceof Error ? e.message : String(e) };
		}
	}
	const needle = text.trim().toLowerCase();
	return { ok: true, test: (texts) => needle === '' || texts.some((t) => t.toLowerCase().includes(needle)) };
}

/** The texts a configured host is filtered by. */
export const hostTexts = (h: ConfigHost) => [h.alias, h.hostname, h.user, `${h.user}@${h.hostname}:${h.port}`];

/** Whether a configured host is saved already: imported from the same alias, or the same address. */
export function alreadyImported(h: ConfigHost, saved: readonly SavedSession[]): boolean {
	return saved.some((s) => {
		const alias = s.ssh_options?.imported?.alias;
		if (alias !== undefined && alias !== null) return alias === h.alias;
		return (s.kind ?? 'ssh') === 'ssh' && s.host === h.hostname && s.port === h.port && s.username === h.user;
	});
}

const authFor = (identityFiles: string[]): AuthMethodInput =>
	identityFiles.length > 0 ? { type: 'Key', path: identityFiles[0] } : { type: 'Password' };

const hopOf = (hop: ConfigJumpHost): JumpHostConfigInput => ({
	host: hop.host,
	port: hop.port,
	username: hop.user,
	auth_method: authFor(hop.identityFiles)
});

/** The jump chain shown in a row: the hops joined by " → ". */
export const chainText = (h: ConfigHost) => h.proxyJump.map((j) => j.host).join(' → ');

/**
 * The options a scanned host proposes, with its configuration files: the scan sends each file's
 * text once (`sources`) and each host names its files by their places there.
 */
export function hostOptions(h: ConfigHost, sources: readonly ConfigFile[]): SshOptions {
	const imported = h.options.imported;
	if (!imported) return h.options;
	const files = h.sources.map((i) => sources[i]).filter((f): f is ConfigFile => f !== undefined);
	return { ...h.options, imported: { ...imported, files } };
}

/** The `session_create` arguments of one imported host with the user's ticks (`sources`: the scan's files). */
export function importedSession(
	h: ConfigHost,
	sources: readonly ConfigFile[],
	approvals: { commands: string[]; weakenings: string[] },
	folderId: string | null,
	vaultId: string | null
): NewSession {
	const sshOptions: SshOptionsInput = {
		...hostOptions(h, sources),
		my_approved_commands: approvals.commands,
		my_accepted_weakenings: approvals.weakenings
	};
	return {
		name: h.alias,
		host: h.hostname,
		port: h.port,
		username: h.user,
		authMethod: authFor(h.identityFiles),
		folderId,
		vaultId,
		tags: ['ssh-config'],
		jumpChain: h.proxyJump.length > 0 ? h.proxyJump.map(hopOf) : null,
		sshOptions
	} as NewSession;
}
