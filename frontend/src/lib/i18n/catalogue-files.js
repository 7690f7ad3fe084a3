// The files a language's catalogue is assembled from, for programs that run outside the page
// (the build's chunk check, the browser tests' language rules): the shared texts
// (`i18n/locales/<code>.json`) first, then each area's (`features/<area>/texts/<code>.json`), as the
// page's `catalogues/<code>.ts` assembles them.
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const i18n = fileURLToPath(new URL('.', import.meta.url));
const features = join(i18n, '..', 'features');

/** The language codes that have a catalogue. */
export function catalogueCodes() {
	return readdirSync(join(i18n, 'locales'))
		.filter((f) => f.endsWith('.json'))
		.map((f) => f.slice(0, -'.json'.length))
		.sort();
}

/** The paths of the files of `code`'s catalogue.
 * @param {string} code */
export function catalogueFiles(code) {
	const areas = readdirSync(features, { withFileTypes: true })
		.filter((e) => e.isDirectory())
		.map((e) => join(features, e.name, 'texts', `${code}.json`))
		.filter((path) => existsSync(path))
		.sort();
	return [join(i18n, 'locales', `${code}.json`), ...areas];
}

/** `code`'s catalogue, assembled.
 * @param {string} code
 * @returns {Record<string, string>} */
export function readCatalogue(code) {
	return Object.assign({}, ...catalogueFiles(code).map((path) => JSON.parse(readFileSync(path, 'utf8'))));
}
