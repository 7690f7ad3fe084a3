// Checks the built front end (build/, after `npm run build`): each non-English catalogue is a chunk
// of its own whose module is exactly that catalogue, and none of them is part of the first bundle
// (the entry scripts, the pages preloaded by index.html and what they import statically). Prints
// each chunk's size; exits 1 when a check fails.
// usage: node scripts/catalogue-chunks.mjs [BUILD_DIR]
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { isDeepStrictEqual } from 'node:util';
import { catalogueCodes, readCatalogue } from '../src/lib/i18n/catalogue-files.js';

const here = dirname(fileURLToPath(import.meta.url));
const build = resolve(process.argv[2] ?? join(here, '..', 'build'));
const problems = [];

if (!existsSync(join(build, 'index.html'))) {
	console.log(`FAIL there is no built front end in ${build} (run npm run build)`);
	process.exit(1);
}

const files = (dir) =>
	readdirSync(dir, { withFileTypes: true }).flatMap((e) =>
		e.isDirectory() ? files(join(dir, e.name)) : [join(dir, e.name)]
	);
const scripts = files(build).filter((f) => f.endsWith('.js'));

// The first bundle: what index.html preloads or imports, and everything those import statically.
const html = readFileSync(join(build, 'index.html'), 'utf8');
const roots = [...html.matchAll(/(?:href="|import\(")\.\/([^"]+\.js)"/g)].map((m) => join(build, m[1]));
const first = new Set();
const pending = [...roots];
while (pending.length) {
	const file = pending.pop();
	if (first.has(file) || !existsSync(file)) continue;
	first.add(file);
	const text = readFileSync(file, 'utf8');
	for (const m of text.matchAll(/\b(?:import|export)\s*(?:[\w*{}\s,$]*?from\s*)?["'`](\.\.?\/[^"'`]+\.js)["'`]/g)) {
		pending.push(resolve(dirname(file), m[1]));
	}
}
if (first.size === 0) problems.push('index.html names no entry script');

// The chunks that may hold a catalogue: those whose text names a catalogue key.
const english = readCatalogue('en');
const probe = Object.keys(english)[0];
const candidates = [];
for (const file of scripts) {
	const text = readFileSync(file, 'utf8');
	if (!text.includes(`"${probe}":`)) continue;
	try {
		candidates.push({ file, module: await import(pathToFileURL(file).href) });
	} catch {
		// A chunk that needs the browser is no catalogue.
	}
}

const codes = catalogueCodes().filter((code) => code !== 'en');
for (const code of codes) {
	const catalogue = readCatalogue(code);
	const holders = candidates.filter(({ module }) => isDeepStrictEqual(module.default, catalogue));
	if (holders.length !== 1) {
		problems.push(
			`${code}: ${holders.length} chunks hold exactly this catalogue (want 1; a build older than the catalogue holds none: npm run build)`
		);
		continue;
	}
	const { file, module } = holders[0];
	const name = relative(build, file);
	const exported = Object.keys(module).filter((k) => k !== 'default');
	if (exported.length) problems.push(`${code}: ${name} exports more than the catalogue (${exported.join(', ')})`);
	if (first.has(file)) problems.push(`${code}: ${name} is part of the first bundle`);
	console.log(`${code}: ${name} ${statSync(file).size} bytes`);
}

for (const p of problems) console.log(`FAIL ${p}`);
console.log(
	problems.length ? `${problems.length} problems` : `ok: ${codes.length} catalogues, each a chunk of its own`
);
process.exit(problems.length ? 1 : 0);
