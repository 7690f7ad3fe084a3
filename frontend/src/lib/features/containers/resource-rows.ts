// The rows of the images, volumes and networks sections: the cells each shows and the removal its
// button asks for (a built-in network's button is blocked, saying why). The page renders every
// section's rows the same way.
import type { ImageInfo, NetworkInfo, ResourceKind, VolumeInfo } from '$lib/api/container-types';
import { decimalSize, relativeTime } from '$lib/features/devops/format';
import type { Translate } from '$lib/features/devops/translate';
import { BUILT_IN_NETWORKS } from './actions';

export interface ResourceCell {
	text: string;
	/** The name cell is strong, an id cell monospaced. */
	style?: 'strong' | 'mono';
}

export interface ResourceRow {
	key: string;
	kind: ResourceKind;
	/** What the removal names: the id for images and networks, the name for volumes. */
	id: string;
	/** The name the question and the failure show. */
	label: string;
	cells: ResourceCell[];
	/** The tooltip of a button that may not be used whatever the host allows; none: removable. */
	blocked?: string;
}

/** Whether the row matches the search (`matches` tests the texts the user may search for). */
export type Matches = (...texts: (string | null | undefined)[]) => boolean;

const shortId = (id: string) => id.replace(/^sha256:/, '').slice(0, 12);

export function imageRows(images: readonly ImageInfo[], matches: Matches, now: number, t: Translate): ResourceRow[] {
	return images
		.filter((i) => matches(i.id, ...i.tags))
		.map((image) => {
			const label = image.tags[0] ?? shortId(image.id);
			return {
				key: image.id,
				kind: 'image',
				id: image.id,
				label,
				cells: [
					{ text: image.tags.join(', ') || label, style: 'strong' },
					{ text: shortId(image.id), style: 'mono' },
					{ text: decimalSize(image.size) },
					{ text: relativeTime(image.created, now, t) }
				]
			};
		});
}

export function volumeRows(volumes: readonly VolumeInfo[], matches: Matches, now: number, t: Translate): ResourceRow[] {
	return volumes
		.filter((v) => matches(v.name, v.driver))
		.map((volume) => ({
			key: volume.name,
			kind: 'volume',
			id: volume.name,
			label: volume.name,
			cells: [
				{ text: volume.name, style: 'strong' },
				{ text: volume.driver },
				{ text: relativeTime(volume.created, now, t) }
			]
		}));
}

export function networkRows(networks: readonly NetworkInfo[], matches: Matches, t: Translate): ResourceRow[] {
	return networks
		.filter((n) => matches(n.name, n.driver))
		.map((network) => ({
			key: network.id,
			kind: 'network',
			id: network.id,
			label: network.name,
			cells: [{ text: network.name, style: 'strong' }, { text: network.driver }, { text: network.scope }],
			blocked: BUILT_IN_NETWORKS.includes(network.name) ? t('ctr.network_built_in') : undefined
		}));
}
