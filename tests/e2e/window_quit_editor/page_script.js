// Runs inside the real windows' pages (injected by the host under QUORV_TEST_PAGE_SCRIPT): the main
// window's and the editor window's. Each carries out the steps the collector names for it.
// main: "N open" gets past the first run, connects to the test's sshd and opens __TARGET__ in the
// editor window; "N calm" says whether the page shows a question (it must not); "N disconnect"
// waits for the question about the live connection and answers it with its confirm button.
// editor: "N type" types into the open file; "N cancel" / "N save" / "N discard" wait for the
// question about unsaved edits and answer it; "N edited" says whether the file still reads as
// modified.
(async () => {
  const { REPORT, report, sleep, until, pastFirstRun } = pageTest;
  const editor = new URLSearchParams(location.search).has("editor");
  const q = await until(() => window.__quorv, 60000);
  if (!q)
    return report(
      editor ? "editor hooks" : "page hooks",
      false,
      "window.__quorv never appeared",
    );

  const modified = () =>
    !!document.querySelector('[role="tab"] [aria-label="Modified"]');
  const question = () =>
    document.querySelector('[data-testid="editor-unsaved"]');
  const answer = async (name, number) => {
    const asked = await until(question, 60000);
    const text = asked?.textContent ?? "";
    // The test looks at the windows and takes its picture of the question meanwhile.
    report(`asked ${number}`, !!asked, text);
    await sleep(3000);
    const button = [
      ...document.querySelectorAll('[role="dialog"] button'),
    ].find((b) => b.textContent.trim() === name);
    button?.click();
    const gone = await until(() => !question(), 30000);
    return {
      ok: !!asked && !!button && gone,
      detail: { text, asked: !!asked, button: !!button, gone },
    };
  };
  const dialogText = () =>
    document.querySelector('[role="dialog"]')?.textContent?.trim() ?? null;

  const steps = {
    main: {
      async open() {
        const past = await pastFirstRun(q);
        if (!past) return { ok: false, detail: "not past the first run" };
        const ssh = await pageSsh.connect(q);
        if (!ssh) return { ok: false, detail: "no connection" };
        const content = await q
          .invoke("sftp_read_file", {
            connectionId: ssh.id,
            path: "__TARGET__",
          })
          .catch((e) => String(e));
        const file = {
          connectionId: ssh.id,
          path: "__TARGET__",
          filename: "notes.txt",
          content,
        };
        const opened = await q.invoke("editor_open_file", { file }).then(
          () => true,
          (e) => String(e),
        );
        return {
          ok: typeof content === "string" && opened === true,
          detail: { content, opened },
        };
      },
      async calm() {
        await sleep(1500); // a question that wrongly followed would be shown by now
        const text = dialogText();
        return { ok: text === null, detail: text };
      },
      async disconnect() {
        const confirm = await until(
          () => document.querySelector('[role="dialog"] [data-confirm]'),
          60000,
        );
        const text = dialogText();
        confirm?.click();
        return {
          ok: !!confirm && /active connection/.test(text ?? ""),
          detail: text,
        };
      },
      async titlebar() {
        const close =
          document.querySelector('[data-testid="titlebar"] button.close') ??
          [...document.querySelectorAll("button")].find(
            (b) => b.getAttribute("aria-label") === "Close",
          );
        close?.click();
        return { ok: !!close, detail: close ? null : "no close button" };
      },
    },
    editor: {
      async type() {
        const content = await until(
          () => document.querySelector(".cm-content"),
          60000,
        );
        // A window that has only just been mapped may not have the keyboard yet on a loaded
        // machine, and the typing then goes nowhere: it is typed again until the file reads
        // as modified.
        let ok = false;
        for (let tries = 0; content && !ok && tries < 6; tries++) {
          content.focus();
          document.execCommand("insertText", false, "edited ");
          ok = !!(await until(modified, 5000));
        }
        return { ok: !!content && ok, detail: content?.textContent ?? null };
      },
      cancel: (number) => answer("Cancel", number),
      save: (number) => answer("Save", number),
      discard: (number) => answer("Discard", number),
      async edited() {
        const text = document.querySelector(".cm-content")?.textContent ?? null;
        return {
          ok: modified() && !!text?.startsWith("edited "),
          detail: { modified: modified(), text },
        };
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
        report(`started ${number}`, true, null);
        const { ok, detail } = await mine[what](number);
        report(`done ${number}`, ok, detail);
      }
    }
    await sleep(100);
  }
})();
