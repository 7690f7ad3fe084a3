// A language's catalogue is assembled from the texts every screen shares (`i18n/locales/<code>.json`)
// and the texts each area keeps in its own folder (`features/<area>/texts/<code>.json`): a new area
// brings its texts with it. No key is in two parts (the catalogue tests check). The module imports
// nothing else, so that the language's chunk is its catalogue alone.
// The English catalogue: the shared texts and every area's own (`features/*/texts/en.json`).
import shared from '../locales/en.json';

const areas = import.meta.glob<Record<string, string>>('../../features/*/texts/en.json', {
	eager: true,
	import: 'default'
});

export default Object.assign({}, shared, ...Object.values(areas)) as Record<string, string>;
