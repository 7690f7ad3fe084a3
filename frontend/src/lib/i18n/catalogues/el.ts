// The Greek catalogue: the shared texts and every area's own (`features/*/texts/el.json`).
import shared from '../locales/el.json';

const areas = import.meta.glob<Record<string, string>>('../../features/*/texts/el.json', {
	eager: true,
	import: 'default'
});

export default Object.assign({}, shared, ...Object.values(areas)) as Record<string, string>;
