// Bundles the sharing bench page (page.ts) with the page's own sharing code into one module.
// Used by bench.mjs: node frontend/node_modules/vite/bin/vite.js build --config bench/share/vite.config.mjs
const here = new URL('.', import.meta.url).pathname;
export default {
	root: here,
	logLevel: 'warn',
	build: {
		outDir: process.env.BENCH_SHARE_OUT ?? `${here}/dist`,
		emptyOutDir: true,
		minify: false,
		lib: {
			entry: `${here}/page.ts`,
			formats: ['es'],
			fileName: () => 'bench.js'
		}
	}
};
