// Injected into the real window's page (QUORV_TEST_PAGE_SCRIPT) by window.sh's timeline part, after
// the report prelude: notes when the lock screen and its password form enter the page and when the
// next frame after the form is drawn, then reports those times with the page's own performance
// entries (navigation, resources, paint), all in milliseconds since the Unix epoch.
(() => {
	const { report } = pageTest;
	const origin = performance.timeOrigin;
	const at = (ms) => Math.round((origin + ms) * 10) / 10;
	const seen = {};
	const note = (name) => {
		if (!(name in seen)) {
			seen[name] = at(performance.now());
		}
	};
	const look = () => {
		const lock = document.querySelector('[data-testid="lock-screen"]');
		if (lock) note('lock screen in the page');
		if (lock?.querySelector('input[type="password"]')) {
			note('password form in the page');
			requestAnimationFrame(() => requestAnimationFrame(() => finish()));
			return true;
		}
		return false;
	};
	let done = false;
	const finish = () => {
		if (done) return;
		done = true;
		observer.disconnect();
		note('two frames after the form');
		const nav = performance.getEntriesByType('navigation')[0];
		const resources = performance.getEntriesByType('resource');
		// A file has an entry per fetch: a module preloaded by a link and then imported has two,
		// and is fetched twice when the web process keeps no memory cache. Files and their bytes
		// are counted once, fetches as many times as they were made.
		const kinds = {};
		const counted = new Set();
		for (const entry of resources) {
			const path = entry.name.split('?')[0];
			const kind = path.endsWith('.js') ? 'js' : path.endsWith('.css') ? 'css' : 'other';
			const k = (kinds[kind] ??= { count: 0, fetches: 0, first_start: Infinity, last_end: 0, bytes: 0 });
			k.fetches += 1;
			if (!counted.has(path)) {
				counted.add(path);
				k.count += 1;
				k.bytes += entry.decodedBodySize || 0;
			}
			k.first_start = Math.min(k.first_start, at(entry.startTime));
			k.last_end = Math.max(k.last_end, at(entry.responseEnd));
		}
		// The fetches that ended last, the ones the page's start waited for.
		const last = [...resources]
			.sort((a, b) => b.responseEnd - a.responseEnd)
			.slice(0, 4)
			.map((entry) => ({ name: entry.name.split('/').pop().split('?')[0], start: at(entry.startTime), end: at(entry.responseEnd) }));
		const paints = {};
		for (const entry of performance.getEntriesByType('paint')) paints[entry.name] = at(entry.startTime);
		for (const entry of performance.getEntriesByType('mark')) paints['mark ' + entry.name] = at(entry.startTime);
		report('timeline', true, {
			origin: Math.round(origin * 10) / 10,
			navigation: nav && {
				request_start: at(nav.requestStart),
				response_end: at(nav.responseEnd),
				dom_interactive: at(nav.domInteractive),
				dom_content_loaded: at(nav.domContentLoadedEventEnd),
				load: at(nav.loadEventEnd)
			},
			resources: kinds,
			last,
			paints,
			seen
		});
	};
	const observer = new MutationObserver(look);
	if (!look()) observer.observe(document.documentElement, { childList: true, subtree: true });
})();
