import { describe, expect, it } from 'vitest';
import { imageRows, networkRows, volumeRows } from './resource-rows';

const t = (key: string, params?: Record<string, string | number>) => (params ? `${key}${JSON.stringify(params)}` : key);
const now = 1_700_000_000_000;
const all = () => true;
const matching =
	(needle: string) =>
	(...texts: (string | null | undefined)[]) =>
		texts.some((text) => (text ?? '').includes(needle));

describe('the rows of the resource sections', () => {
	it('shows an image by its tags, short id, size and age, removed by its id under its first tag', () => {
		const rows = imageRows(
			[
				{
					id: 'sha256:0123456789abcdef',
					tags: ['web:1', 'web:latest'],
					size: 12_500_000,
					created: 1_699_999_970,
					containers: 0
				},
				{ id: 'sha256:fedcba9876543210', tags: [], size: 999, created: 1_699_999_000, containers: 1 }
			],
			all,
			now,
			t
		);
		expect(rows.map((r) => [r.kind, r.id, r.label, r.blocked])).toEqual([
			['image', 'sha256:0123456789abcdef', 'web:1', undefined],
			['image', 'sha256:fedcba9876543210', 'fedcba987654', undefined]
		]);
		expect(rows[0].cells).toEqual([
			{ text: 'web:1, web:latest', style: 'strong' },
			{ text: '0123456789ab', style: 'mono' },
			{ text: '13 MB' },
			{ text: 'time.seconds_ago{"n":30}' }
		]);
		expect(rows[1].cells[0]).toEqual({ text: 'fedcba987654', style: 'strong' });
	});

	it('removes a volume by its name and blocks the built-in networks', () => {
		const volumes = volumeRows([{ name: 'data', driver: 'local', mountpoint: '/v', created: '' }], all, now, t);
		expect(volumes[0]).toMatchObject({ kind: 'volume', id: 'data', label: 'data' });
		expect(volumes[0].cells.map((c) => c.text).slice(0, 2)).toEqual(['data', 'local']);
		const networks = networkRows(
			[
				{ id: 'n1', name: 'bridge', driver: 'bridge', scope: 'local' },
				{ id: 'n2', name: 'shop_default', driver: 'bridge', scope: 'local' }
			],
			all,
			t
		);
		expect(networks.map((n) => [n.id, n.label, n.blocked])).toEqual([
			['n1', 'bridge', 'ctr.network_built_in'],
			['n2', 'shop_default', undefined]
		]);
	});

	it.each([
		['an image tag', 'web', 1],
		['an image id', 'fedcba', 1],
		['nothing', 'zzz', 0]
	])('keeps the images matching %s', (_what, needle, count) => {
		const images = [
			{ id: 'sha256:0123', tags: ['web:1'], size: 1, created: 0, containers: 0 },
			{ id: 'sha256:fedcba', tags: [], size: 1, created: 0, containers: 0 }
		];
		expect(imageRows(images, matching(needle), now, t)).toHaveLength(count);
	});
});
