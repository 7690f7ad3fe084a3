// What the chip and the dialog say for a share's phase and failure.
import type { FailureKind } from './peer';
import type { ShareRecord } from './share-store.svelte';

/** The chip's label key (the remote title wins while connected, when there is one). */
export function chipLabel(share: ShareRecord | null): { key: string } | { text: string } {
	if (!share || share.phase === 'idle') return { key: 'sharing.share' };
	switch (share.phase) {
		case 'preparing':
			return { key: 'sharing.preparing_short' };
		case 'exchanging':
			return { key: 'sharing.exchanging_short' };
		case 'connecting':
			return { key: 'sharing.connecting_short' };
		case 'connected':
			return share.remote?.title ? { text: share.remote.title } : { key: 'sharing.connected_short' };
		case 'failed':
			return { key: 'sharing.failed_short' };
		case 'ended':
			return { key: 'sharing.ended' };
	}
}

export const FAILURE_KEYS: Record<FailureKind, string> = {
	'no-path': 'sharing.fail_no_path',
	'bad-code': 'sharing.fail_bad_code',
	dropped: 'sharing.fail_dropped',
	tampered: 'sharing.fail_tampered',
	timeout: 'sharing.fail_timeout'
};

/** Closing the dialog dismisses the share in every phase but idle and connected. */
export function closeDismisses(share: ShareRecord | null): boolean {
	return share !== null && share.phase !== 'idle' && share.phase !== 'connected';
}
