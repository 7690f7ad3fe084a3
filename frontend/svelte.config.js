import adapter from '@sveltejs/adapter-static';
import { vitePreprocess } from '@sveltejs/vite-plugin-svelte';

/** @type {import('@sveltejs/kit').Config} */
const config = {
	preprocess: vitePreprocess(),
	kit: {
		// One route, rendered only in the browser; the back end serves build/ from its asset table
		// and falls back to /index.html for unknown paths.
		adapter: adapter({ pages: 'build', assets: 'build', strict: true }),
		version: { name: String(Date.now()), pollInterval: 3_600_000 }
	}
};

export default config;
