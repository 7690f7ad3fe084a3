// The password-manager screens' rules that need no page: usable providers, the reason shown when
// none is usable, remember choices, the settings form's checks and save record, the picker's local
// filter, the approval dialog's sentences, and the back-quoted commands of a status sentence.
import type {
	PassboltConfigView,
	PassboltEntry,
	PasswordManagersConfigInputInput,
	ProviderStatus,
	UntrustedRefs
} from '$lib/api/generated/contract';

export type Translate = (key: string, values?: Record<string, unknown>) => string;

/** The picker's cap: the back end never lists more entries than this. */
export const LIST_CAP = 500;
/** Quiet time before a search is sent to the back end. */
export const SEARCH_DELAY_MS = 250;
/** How long a failed or empty status is trusted before it is asked again. */
export const STATUS_RETRY_MS = 3000;

export const TIMEOUT_MIN = 10;
export const TIMEOUT_MAX = 300;
export const TIMEOUT_DEFAULT = 60;

export const REMEMBER_CHOICES = [0, 300, 900, 3600, 14400] as const;

export function isUsable(p: Pick<ProviderStatus, 'enabled' | 'available' | 'configured'>): boolean {
	return p.enabled && p.available && p.configured;
}

/** A provider's name from the list, else its id with a capital first letter. */
export function providerName(list: readonly Pick<ProviderStatus, 'id' | 'name'>[], id: string): string {
	const found = list.find((p) => p.id === id);
	if (found?.name) return found.name;
	return id ? id[0].toUpperCase() + id.slice(1) : id;
}

/** Why no password manager can be used, or null when one can. */
export function unusableReason(
	state: { loaded: boolean; error: string | null; list: readonly ProviderStatus[] },
	tr: Translate
): string | null {
	if (state.list.some(isUsable)) return null;
	if (!state.loaded) return tr('pwmanager.reason_checking');
	if (state.error) return tr('pwmanager.reason_error', { error: state.error });
	const first = state.list[0];
	if (!first) return tr('pwmanager.reason_none');
	if (!first.enabled) return tr('pwmanager.reason_disabled');
	if (!first.available) return tr('pwmanager.reason_no_cli', { name: first.name });
	return tr('pwmanager.reason_not_configured', { name: first.name });
}

/** The label of a remember choice (seconds). */
export function rememberLabel(secs: number, tr: Translate): string {
	if ((REMEMBER_CHOICES as readonly number[]).includes(secs)) return tr(`pwmanager.remember_${secs}`);
	return tr('pwmanager.remember_custom', { minutes: Math.max(1, Math.round(secs / 60)) });
}

/** The remember choices offered, with a stored value that is not one of them added in order. */
export function rememberChoices(current: number): number[] {
	const all: number[] = [...REMEMBER_CHOICES];
	if (!all.includes(current) && Number.isFinite(current) && current >= 0) all.push(current);
	return all.sort((a, b) => a - b);
}

/** The timeout that is saved for the typed text: clamped to the bounds, the default when not a number. */
export function effectiveTimeout(text: string): number {
	const n = Number.parseInt(text.trim(), 10);
	if (!Number.isFinite(n)) return TIMEOUT_DEFAULT;
	return Math.min(TIMEOUT_MAX, Math.max(TIMEOUT_MIN, n));
}

/** Whether a typed server address is refused (an empty one is not). */
export function addressInvalid(address: string): boolean {
	const trimmed = address.trim();
	return trimmed !== '' && !/^https:\/\/[^\s/@]/.test(trimmed);
}

export interface PwmForm {
	cliPath: string;
	credentials: 'quorv' | 'cli_config';
	server: string;
	mfa: 'none' | 'totp_secret';
	timeout: string;
	passphraseMode: 'ask' | 'stored';
	rememberSecs: number;
	keyFile: string | null;
	pasteOpen: boolean;
	pastedKey: string;
	passphrase: string;
	totpSecret: string;
}

export function emptyForm(): PwmForm {
	return {
		cliPath: '',
		credentials: 'quorv',
		server: '',
		mfa: 'none',
		timeout: String(TIMEOUT_DEFAULT),
		passphraseMode: 'ask',
		rememberSecs: 900,
		keyFile: null,
		pasteOpen: false,
		pastedKey: '',
		passphrase: '',
		totpSecret: ''
	};
}

export function formFromConfig(c: PassboltConfigView): PwmForm {
	return {
		...emptyForm(),
		cliPath: c.cli_path ?? '',
		credentials: c.credentials,
		server: c.server_address,
		mfa: c.mfa_mode as PwmForm['mfa'],
		timeout: String(c.timeout_secs || TIMEOUT_DEFAULT),
		passphraseMode: c.passphrase_mode,
		rememberSecs: c.passphrase_remember_secs
	};
}

const pastedKey = (f: PwmForm): string | null => (f.pasteOpen && f.pastedKey.trim() ? f.pastedKey.trim() : null);

export function pendingSecrets(f: PwmForm): boolean {
	return (
		f.keyFile !== null ||
		pastedKey(f) !== null ||
		(f.passphraseMode === 'stored' && f.passphrase !== '') ||
		f.totpSecret.trim() !== ''
	);
}

const nullIfBlank = (s: string | null | undefined): string | null => (s && s.trim() ? s.trim() : null);

export function formChanged(f: PwmForm, stored: PassboltConfigView | null): boolean {
	if (pendingSecrets(f)) return true;
	if (!stored) return false;
	return (
		nullIfBlank(f.cliPath) !== nullIfBlank(stored.cli_path) ||
		f.credentials !== stored.credentials ||
		f.server.trim() !== stored.server_address.trim() ||
		f.mfa !== stored.mfa_mode ||
		effectiveTimeout(f.timeout) !== stored.timeout_secs ||
		f.passphraseMode !== stored.passphrase_mode ||
		f.rememberSecs !== stored.passphrase_remember_secs
	);
}

/** The record `pwmanager_save_config` receives for the form. */
export function saveRecord(f: PwmForm, enabled: boolean): PasswordManagersConfigInputInput {
	const key = pastedKey(f);
	return {
		enabled,
		passbolt: {
			cli_path: nullIfBlank(f.cliPath),
			credentials: f.credentials,
			server_address: f.server.trim(),
			mfa_mode: f.mfa,
			timeout_secs: effectiveTimeout(f.timeout),
			passphrase_mode: f.passphraseMode,
			passphrase_remember_secs: f.rememberSecs,
			private_key: key,
			private_key_file: key === null ? f.keyFile : null,
			passphrase: f.passphraseMode === 'stored' && f.passphrase !== '' ? f.passphrase : null,
			totp_secret: nullIfBlank(f.totpSecret)
		}
	};
}

/** The stored configuration saved again unchanged except for `change` (switch, secret removal). */
export function storedRecord(
	c: PassboltConfigView,
	enabled: boolean,
	change: Partial<NonNullable<PasswordManagersConfigInputInput['passbolt']>> = {}
): PasswordManagersConfigInputInput {
	return {
		enabled,
		passbolt: {
			cli_path: c.cli_path,
			credentials: c.credentials,
			server_address: c.server_address,
			mfa_mode: c.mfa_mode,
			timeout_secs: c.timeout_secs,
			passphrase_mode: c.passphrase_mode,
			passphrase_remember_secs: c.passphrase_remember_secs,
			...change
		}
	};
}

/** The last part of a path, either slash. */
export function baseName(path: string): string {
	const parts = path.split(/[\\/]/);
	return parts[parts.length - 1] || path;
}

/** Case-insensitive match on name, user name or address; a blank search matches everything. */
export function filterEntries(entries: readonly PassboltEntry[], search: string): PassboltEntry[] {
	const q = search.trim().toLowerCase();
	if (!q) return [...entries];
	return entries.filter((e) =>
		[e.name, e.username ?? '', e.uri ?? ''].some((field) => field.toLowerCase().includes(q))
	);
}

/** The picker's status line. */
export function pickerStatus(
	s: { loading: boolean; error: string | null; count: number; search: string; provider: string },
	tr: Translate
): string {
	if (s.loading) return tr('pwmanager.picker_loading', { name: s.provider });
	if (s.error) return s.error;
	if (s.count >= LIST_CAP) return tr('pwmanager.picker_capped', { count: LIST_CAP });
	if (s.count > 0) return tr('pwmanager.picker_count', { count: s.count });
	return s.search.trim() ? tr('pwmanager.picker_no_match') : tr('pwmanager.picker_empty');
}

export interface RefLike {
	provider: string;
	entry_id: string;
	label?: string | null;
	confirm?: boolean | null;
	trusted?: boolean | null;
}

export type RefBadge = 'unconfirmed' | 'unavailable' | null;

/** The badge of a reference in the field. */
export function refBadge(
	ref: RefLike,
	s: { approvable: boolean; loaded: boolean; usable: readonly Pick<ProviderStatus, 'id'>[] }
): RefBadge {
	if (s.approvable && !ref.trusted && !ref.confirm) return 'unconfirmed';
	if (s.loaded && !s.usable.some((p) => p.id === ref.provider)) return 'unavailable';
	return null;
}

/** What a reference box reads: "<provider> · <label or entry id>". */
export function refText(ref: RefLike, providers: readonly Pick<ProviderStatus, 'id' | 'name'>[]): string {
	const label = (ref.label ?? '').trim();
	return `${providerName(providers, ref.provider)} · ${label || ref.entry_id}`;
}

const hostText = (user: string, host: string, port: number): string => `${user ? `${user}@` : ''}${host}:${port}`;

/** Where a reference's secret goes, as the approval dialog names it. */
export function refTarget(q: UntrustedRefs, slot: string): string {
	const jump = /^jump:(\d+):/.exec(slot);
	if (jump) {
		const n = Number(jump[1]);
		const target = q.jumps[n] ?? '?';
		return n > 0 ? `${target} (via ${q.jumps.slice(0, n).join(' → ')})` : target;
	}
	if (slot === 'proxy') return q.proxy ?? '?';
	const self = hostText(q.username, q.host, q.port);
	let route = '';
	if (q.via) {
		const viaHops = q.via.jumps.length ? q.via.jumps : q.via.proxy ? [q.via.proxy] : [];
		route = [...viaHops, hostText(q.via.username, q.via.host, q.via.port)].join(' → ');
	} else if (q.jumps.length) route = q.jumps.join(' → ');
	else if (q.proxy) route = q.proxy;
	return route ? `${self} (via ${route})` : self;
}

/** One sentence per reference of an approval question. */
export function approvalLines(
	q: UntrustedRefs,
	names: ReadonlyMap<string, string> | null,
	providers: readonly Pick<ProviderStatus, 'id' | 'name'>[],
	tr: Translate
): string[] {
	return q.refs.map((r) => {
		const entry =
			names === null
				? '…'
				: (names.get(`${r.provider}\u0000${r.entry_id}`) ??
					tr('pwmanager.untrusted_entry_unknown', { id: r.entry_id }));
		const values = {
			session: q.session_name,
			provider: providerName(providers, r.provider),
			entry,
			target: refTarget(q, r.slot)
		};
		return tr(
			r.slot.endsWith('passphrase') ? 'pwmanager.untrusted_line_passphrase' : 'pwmanager.untrusted_line',
			values
		);
	});
}

/** A piece of a sentence: plain text, or a command or name it writes between back quotes. */
export interface TextPiece {
	text: string;
	code: boolean;
}

/** The sentence cut at its back quotes: the pieces between a pair are code, the quotes dropped (an
 * unpaired quote stays as text). */
export function codePieces(sentence: string): TextPiece[] {
	const parts = sentence.split('`');
	const pieces: TextPiece[] = [];
	const paired = parts.length % 2 === 1 ? parts.length : parts.length - 1;
	for (let i = 0; i < parts.length; i += 1) {
		const code = i % 2 === 1 && i < paired;
		const text = i >= paired ? '`' + parts[i] : parts[i];
		if (text !== '') pieces.push({ text, code });
	}
	return pieces;
}
