// The German catalogue: the shared texts and every area's own (`features/*/texts/de.json`).
import shared from '../locales/de.json';

const areas = import.meta.glob<Record<string, string>>('../../features/*/texts/de.json', {
	eager: true,
	import: 'default'
});

export default Object.assign({}, shared, ...Object.values(areas)) as Record<string, string>;
