// The Russian catalogue: the shared texts and every area's own (`features/*/texts/ru.json`).
import shared from '../locales/ru.json';

const areas = import.meta.glob<Record<string, string>>('../../features/*/texts/ru.json', {
	eager: true,
	import: 'default'
});

export default Object.assign({}, shared, ...Object.values(areas)) as Record<string, string>;
