// The Chinese catalogue: the shared texts and every area's own (`features/*/texts/zh.json`).
import shared from '../locales/zh.json';

const areas = import.meta.glob<Record<string, string>>('../../features/*/texts/zh.json', {
	eager: true,
	import: 'default'
});

export default Object.assign({}, shared, ...Object.values(areas)) as Record<string, string>;
