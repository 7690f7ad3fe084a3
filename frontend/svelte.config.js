import adapter from '@sveltejs/adapter-static';
import { vitePreprocess } from '@sveltejs/vite-plugin-svelte';

// The build version (build time in ms) must be the same for every pass of one build, which may
// load this file more than once.
process.env.QUORV_BUILD_VERSION ??= String(Date.now());

/** @type {import('@sveltejs/kit').Config} */
const config = {
	preprocess: vitePreprocess(),
	kit: {
		// One route, rendered only in the browser; the back end serves build/ from its asset table
		// and falls back to /index.html for unknown paths.
		adapter: adapter({ pages: 'build', assets: 'build', strict: true }),
		version: { name: process.env.QUORV_BUILD_VERSION, pollInterval: 3_600_000 }
	}
};

export default config;
