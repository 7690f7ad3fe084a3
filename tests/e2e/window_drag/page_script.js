// Runs inside the real window's page (injected under QUORV_TEST_PAGE_SCRIPT). A press of the mouse
// button in the page starts the desktop drag of __OUT_FILE__ (as the explorer does once a remote
// file is fetched) and reports how it ended; files another program drops on the page are
// reported with their paths.
(async () => {
	const { report, until } = pageTest;
	const q = await until(() => window.__quorv, 60000);
	if (!q) return report('page hooks', false, 'window.__quorv never appeared');
	await q.listen('tauri://drag-drop', (event) => {
		report('files dropped on the page', true, event.payload ?? event);
		// Had the web view opened the dropped file, this page (and this timer) would be gone.
		setTimeout(() => report('the page stays after the drop', location.protocol === 'http:', location.href), 1500);
	});
	await q.listen('tauri://drag-enter', (event) => report('files dragged over the page', true, event.payload ?? event));
	const icon = await q.invoke('drag_preview_icon').catch((e) => String(e));
	let dragging = false;
	window.addEventListener(
		'mousedown',
		async () => {
			if (dragging) return;
			dragging = true;
			report('drag asked', true, null);
			try {
				const ended = await q.invoke('plugin:drag|start_drag', {
					item: ['__OUT_FILE__'],
					image: icon,
					options: { mode: 'copy' }
				});
				report('drag ended', true, ended);
			} catch (error) {
				report('drag ended', false, String(error?.message ?? error));
			}
		},
		true
	);
	report('page ready', true, { icon });
})();
