// Back-end notices the application shell turns into toasts, as one table of event rules.
import { listen, type EventName, type UnlistenFn } from '$lib/ipc';
import { translate } from '$lib/i18n/catalogue.svelte';
import { toast, type ToastType } from '$lib/stores/toasts.svelte';

type Payload = Record<string, unknown>;

/** The back-end notices that become toasts. */
type NoticeEvent = Extract<
	EventName,
	'ssh-log-error' | 'ssh-hostkey-refused' | 'ssh-weak-kex' | 'ssh-key-refused-notice'
>;

interface NoticeRule {
	event: NoticeEvent;
	type: ToastType;
	durationMs: number;
	text: (p: Payload) => string;
}

const hostPort = (p: Payload) => `${p.host}:${p.port}`;

export const NOTICE_RULES: readonly NoticeRule[] = [
	{
		event: 'ssh-log-error',
		type: 'error',
		durationMs: 20_000,
		text: (p) => translate('ssh.log_failed', { host: p.host, message: p.message })
	},
	{
		event: 'ssh-hostkey-refused',
		type: 'error',
		durationMs: 20_000,
		text: (p) => translate('hostkey.refused', { host: hostPort(p), reason: p.reason })
	},
	{
		event: 'ssh-weak-kex',
		type: 'warning',
		durationMs: 12_000,
		// When this build's library lacks the post-quantum methods, the notice names them rather
		// than send the user to upgrade a server that may already offer them.
		text: (p) =>
			Array.isArray(p.missing) && p.missing.length > 0
				? translate('ssh.weak_kex_client', {
						host: hostPort(p),
						kex: p.kex,
						missing: p.missing.join(', ')
					})
				: translate('ssh.weak_kex', { host: hostPort(p), kex: p.kex })
	},
	{
		event: 'ssh-key-refused-notice',
		type: 'warning',
		durationMs: 20_000,
		text: (p) =>
			translate(p.via === 'agent' ? 'ssh.key_refused_agent' : 'ssh.key_refused_password', {
				host: p.host,
				fingerprint: p.fingerprint
			})
	}
];

/** Subscribes every notice rule; resolves with the function that removes them all. */
export async function listenForNotices(): Promise<UnlistenFn> {
	const stops = await Promise.all(
		NOTICE_RULES.map((rule) =>
			listen(rule.event, ({ payload }) => toast(rule.text(payload ?? {}), rule.type, rule.durationMs))
		)
	);
	return () => stops.forEach((stop) => stop());
}
