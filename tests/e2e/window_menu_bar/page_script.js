// Runs inside the real window's page (injected by the host under QUORV_TEST_PAGE_SCRIPT). It sets
// the page's theme as the collector names it ("NUMBER dark" or "NUMBER light") and reports
// "done NUMBER" with the appearance the page then has; the test looks at the menu bar itself.
(async () => {
  const { REPORT, report, sleep, until } = pageTest;
  const q = await until(() => window.__quorv, 60000);
  if (!q) return report("page hooks", false, "window.__quorv never appeared");
  report("page ready", true, null);
  let last = "0";
  for (;;) {
    const step = await fetch(REPORT).then(
      (r) => r.text(),
      () => "0",
    );
    if (step !== last && step !== "0") {
      last = step;
      const [number, theme] = step.split(" ");
      q.setSetting("theme", theme);
      const root = document.documentElement;
      const applied = await until(() => root.classList.contains(theme), 30000);
      report(`done ${number}`, !!applied, { classes: root.className });
    }
    await sleep(100);
  }
})();
