import { sveltekit } from '@sveltejs/kit/vite';
import tailwindcss from '@tailwindcss/vite';
import { lezer } from '@lezer/generator/rollup';
import { readFileSync } from 'node:fs';
import { defineConfig } from 'vitest/config';

const pkg = JSON.parse(readFileSync(new URL('./package.json', import.meta.url), 'utf8'));

export default defineConfig({
	// The HCL grammar of the code editor is built from its source with the Lezer generator.
	plugins: [lezer(), tailwindcss(), sveltekit()],
	define: {
		__QUORV_VERSION__: JSON.stringify(pkg.version)
	},
	test: {
		include: ['src/**/*.test.ts'],
		environment: 'node',
		// A test that imports a module afresh can wait seconds on a busy machine; the default five is
		// too tight when the whole suite runs beside the back end's tests.
		testTimeout: 30_000
	}
});
