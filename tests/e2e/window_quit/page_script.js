// Runs inside the real windows' pages (injected by the host under QUORV_TEST_PAGE_SCRIPT): the main
// window's and the editor window's. Each carries out the steps the collector names for it:
// main: "N open" gets past the first run and opens a remote file in the editor window, "N hide"
// hides the main window; editor: "N type" types into the open file, "N cancel" / "N discard"
// wait for the question about unsaved edits and answer it.
(async () => {
	const { REPORT, report, sleep, until } = pageTest;
	const editor = new URLSearchParams(location.search).has('editor');
	const q = await until(() => window.__quorv, 60000);
	if (!q) return report(editor ? 'editor hooks' : 'page hooks', false, 'window.__quorv never appeared');

	const pastFirstRun = () => pageTest.pastFirstRun(q);
	const modified = () => !!document.querySelector('[role="tab"] [aria-label="Modified"]');
	const question = () => document.querySelector('[data-testid="editor-unsaved"]');
	const answer = async (name) => {
		const asked = await until(question, 30000);
		const text = asked?.textContent ?? '';
		const button = [...document.querySelectorAll('[role="dialog"] button')].find((b) => b.textContent.trim() === name);
		button?.click();
		const gone = await until(() => !question(), 30000);
		return { ok: !!asked && !!button && gone, text, found: { asked: !!asked, button: !!button, gone } };
	};

	const steps = {
		main: {
			async open() {
				const past = await pastFirstRun();
				const file = { connectionId: 'no-connection', path: '/tmp/notes.txt', filename: 'notes.txt', content: 'hello\n' };
				const opened = await q.invoke('editor_open_file', { file }).then(() => true, (e) => String(e));
				return { ok: !!past && opened === true, detail: opened };
			},
			async hide() {
				const hidden = await q.invoke('plugin:window|hide', {}).then(() => true, (e) => String(e));
				return { ok: hidden === true, detail: hidden };
			}
		},
		editor: {
			async type() {
				const content = await until(() => document.querySelector('.cm-content'), 60000);
				// A window that has only just been mapped may not have the keyboard yet on a loaded
				// machine, and the typing then goes nowhere: it is typed again until the file reads
				// as modified.
				let ok = false;
				for (let tries = 0; content && !ok && tries < 6; tries++) {
					content.focus();
					document.execCommand('insertText', false, 'edited ');
					ok = !!(await until(modified, 5000));
				}
				return { ok: !!content && ok, detail: content?.textContent ?? null };
			},
			async cancel() {
				const { ok, text, found } = await answer('Cancel');
				return { ok: ok && modified(), detail: ok && modified() ? text : { text, ...found, modified: modified() } };
			},
			async discard() {
				const { ok, text, found } = await answer('Discard');
				return { ok, detail: ok ? text : { text, ...found } };
			}
		}
	};
	const mine = steps[editor ? 'editor' : 'main'];
	report(editor ? 'editor ready' : 'page ready', true, null);
	let last = '0';
	for (;;) {
		const step = await fetch(REPORT).then((r) => r.text(), () => '0');
		if (step !== last && step !== '0') {
			last = step;
			const [number, what] = step.split(' ');
			if (mine[what]) {
				const { ok, detail } = await mine[what]();
				report(`done ${number}`, ok, detail);
			}
		}
		await sleep(100);
	}
})();
