import { sveltekit } from '@sveltejs/kit/vite';
import tailwindcss from '@tailwindcss/vite';
import { lezer } from '@lezer/generator/rollup';
import { readdirSync, readFileSync } from 'node:fs';
import { defineConfig } from 'vitest/config';
import { xtermScrolling } from './src/build-tools/xterm-scrolling.ts';

const pkg = JSON.parse(readFileSync(new URL('./package.json', import.meta.url), 'utf8'));

// Test files that replace modules or globals (vi.mock and the like) get a fresh module graph each;
// the others share their worker's, which saves importing the same modules again for every file
// (two thirds of the suite's processor time).
const TEST_FILES = /\.test\.ts$/;
const REPLACES_MODULES = /\bvi\.(mock|doMock|unmock|doUnmock|stubGlobal|stubEnv|resetModules|hoisted|importActual)\b/;
const isolated = (readdirSync('src', { recursive: true }) as string[])
	.filter((file) => TEST_FILES.test(file))
	.map((file) => `src/${file}`)
	.filter((file) => REPLACES_MODULES.test(readFileSync(file, 'utf8')));

export default defineConfig({
	// The HCL grammar of the code editor is built from its source with the Lezer generator; the
	// terminal widget's scrolling is changed as it is bundled (src/build-tools/xterm-scrolling.ts).
	plugins: [lezer(), xtermScrolling(), tailwindcss(), sveltekit()],
	// The development server bundles dependencies ahead without the plugins: the widget goes through them.
	optimizeDeps: { exclude: ['@xterm/xterm'] },
	define: {
		__QUORV_VERSION__: JSON.stringify(pkg.version)
	},
	test: {
		environment: 'node',
		// A test that imports a module afresh can wait seconds on a busy machine; the default five is
		// too tight when the whole suite runs beside the back end's tests.
		testTimeout: 30_000,
		// Worker threads of one process rather than a process per worker: the same files and results,
		// about a sixth less processor time (each forked worker starts its own Node).
		pool: 'threads',
		projects: [
			{ extends: true, test: { name: 'isolated', include: isolated, isolate: true } },
			{ extends: true, test: { name: 'shared', include: ['src/**/*.test.ts'], exclude: isolated, isolate: false } }
		]
	}
});
