// The Spanish catalogue: the shared texts and every area's own (`features/*/texts/es.json`).
import shared from '../locales/es.json';

const areas = import.meta.glob<Record<string, string>>('../../features/*/texts/es.json', {
	eager: true,
	import: 'default'
});

export default Object.assign({}, shared, ...Object.values(areas)) as Record<string, string>;
