import { describe, expect, it } from 'vitest';
import { chipLabel, closeDismisses } from './phase-text';
import type { ShareRecord, SharePhase } from './share-store.svelte';

const record = (phase: SharePhase, title = ''): ShareRecord => ({
	role: 'host',
	phase,
	localTabId: null,
	localMode: 'read-only',
	myCode: '',
	failure: null,
	remote: { title, cols: 80, rows: 24, mode: 'read-only', sharing: true }
});

describe('the sharing chip and dialog', () => {
	it.each([
		[null, { key: 'sharing.share' }],
		[record('idle'), { key: 'sharing.share' }],
		[record('preparing'), { key: 'sharing.preparing_short' }],
		[record('exchanging'), { key: 'sharing.exchanging_short' }],
		[record('connecting'), { key: 'sharing.connecting_short' }],
		[record('connected'), { key: 'sharing.connected_short' }],
		[record('connected', 'db-01'), { text: 'db-01' }],
		[record('failed'), { key: 'sharing.failed_short' }],
		[record('ended'), { key: 'sharing.ended' }]
	])('labels %j as %j', (share, label) => {
		expect(chipLabel(share)).toEqual(label);
	});

	it('closing the dialog dismisses the share except when idle or connected', () => {
		expect(closeDismisses(null)).toBe(false);
		const dismissed = (
			['idle', 'preparing', 'exchanging', 'connecting', 'connected', 'ended', 'failed'] as const
		).filter((phase) => closeDismisses(record(phase)));
		expect(dismissed).toEqual(['preparing', 'exchanging', 'connecting', 'ended', 'failed']);
	});
});
