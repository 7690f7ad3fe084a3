// The Bulgarian catalogue: the shared texts and every area's own (`features/*/texts/bg.json`).
import shared from '../locales/bg.json';

const areas = import.meta.glob<Record<string, string>>('../../features/*/texts/bg.json', {
	eager: true,
	import: 'default'
});

export default Object.assign({}, shared, ...Object.values(areas)) as Record<string, string>;
