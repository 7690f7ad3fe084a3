// Runs inside the real windows' pages (injected by the host under QUORV_TEST_PAGE_SCRIPT): the main
// window's and the editor window's. Each carries out the steps the collector names for it:
// main: "N open" gets past the first run and opens a remote file in the editor window; editor:
// "N chrome" tells what the window shows as its title bar, "N maximize" and "N close" press the
// page's own window buttons.
(async () => {
  const { REPORT, report, sleep, until } = pageTest;
  const editor = new URLSearchParams(location.search).has("editor");
  const q = await until(() => window.__quorv, 60000);
  if (!q)
    return report(
      editor ? "editor hooks" : "page hooks",
      false,
      "window.__quorv never appeared",
    );

  const bar = () => document.querySelector('[data-testid="editor-titlebar"]');
  const button = (label) =>
    [...(bar()?.querySelectorAll("button") ?? [])].find(
      (b) => b.getAttribute("aria-label") === label,
    );
  const steps = {
    main: {
      async open() {
        const past = await pageTest.pastFirstRun(q);
        const file = {
          connectionId: "no-connection",
          path: "/tmp/notes.txt",
          filename: "notes.txt",
          content: "hello\n",
        };
        const opened = await q.invoke("editor_open_file", { file }).then(
          () => true,
          (e) => String(e),
        );
        return { ok: !!past && opened === true, detail: opened };
      },
    },
    editor: {
      async chrome() {
        const tab = await until(
          () => bar()?.querySelector('[role="tab"]'),
          60000,
        );
        // The window buttons show once the page knows it has a window to size.
        await until(
          () => button("Minimize") && button("Maximize") && button("Close"),
          30000,
        );
        const decorated = await q.invoke("plugin:window|is_decorated", {}).then(
          (v) => v,
          (e) => String(e),
        );
        const box = bar()?.getBoundingClientRect();
        const detail = {
          tab: tab?.textContent.trim() ?? null,
          buttons: [...(bar()?.querySelectorAll(".controls button") ?? [])].map(
            (b) => b.getAttribute("aria-label"),
          ),
          top: box ? Math.round(box.top) : null,
          decorated,
        };
        return {
          ok:
            !!tab &&
            decorated === false &&
            detail.buttons.length === 3 &&
            detail.top === 0,
          detail,
        };
      },
      async maximize() {
        button("Maximize")?.click();
        const restore = await until(() => button("Restore"), 30000);
        return {
          ok: !!restore,
          detail:
            bar()?.querySelector("[data-maximized]")?.dataset.maximized ?? null,
        };
      },
      async close() {
        const close = button("Close");
        close?.click();
        return { ok: !!close, detail: null };
      },
    },
  };
  const mine = steps[editor ? "editor" : "main"];
  report(editor ? "editor ready" : "page ready", true, null);
  let last = "0";
  for (;;) {
    const step = await fetch(REPORT).then(
      (r) => r.text(),
      () => "0",
    );
    if (step !== last && step !== "0") {
      last = step;
      const [number, what] = step.split(" ");
      if (mine[what]) {
        const { ok, detail } = await mine[what]();
        report(`done ${number}`, ok, detail);
      }
    }
    await sleep(100);
  }
})();
