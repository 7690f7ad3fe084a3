// The Italian catalogue: the shared texts and every area's own (`features/*/texts/it.json`).
import shared from '../locales/it.json';

const areas = import.meta.glob<Record<string, string>>('../../features/*/texts/it.json', {
	eager: true,
	import: 'default'
});

export default Object.assign({}, shared, ...Object.values(areas)) as Record<string, string>;
