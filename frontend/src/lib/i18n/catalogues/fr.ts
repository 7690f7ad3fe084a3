// The French catalogue: the shared texts and every area's own (`features/*/texts/fr.json`).
import shared from '../locales/fr.json';

const areas = import.meta.glob<Record<string, string>>('../../features/*/texts/fr.json', {
	eager: true,
	import: 'default'
});

export default Object.assign({}, shared, ...Object.values(areas)) as Record<string, string>;
