// Runs inside the real window's page (injected by the host under QUORV_TEST_PAGE_SCRIPT, in every
// page of the window, so again after a reload). It carries out the test's steps one at a time, as
// the collector names them ("NUMBER NAME"), and reports each as "done NUMBER" with its outcome:
// "open" passes the first run and opens an RDP tab on the shadow server (__RDP_PORT__), answering
// the certificate question, and tells where the canvas is (as "box" does); "rows" tells the CRC-32 of each row of
// the canvas as the view drew it (red, green, blue); "reload" reloads the page.
(async () => {
  const { report, sleep, until } = pageTest;
  const q = await until(() => window.__quorv, 60000);
  if (!q) return report("page hooks", false, "window.__quorv never appeared");
  const view = () => document.querySelector('[data-testid="remote-desktop"]');
  const table = new Int32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c;
  }
  const rows = () => {
    const canvas = document.querySelector('[data-testid="desktop-canvas"]');
    if (!canvas || !canvas.width) return { ok: false, value: "no canvas" };
    const w = canvas.width;
    const h = canvas.height;
    let data;
    let bottomUp = false;
    if (view()?.dataset.renderer === "webgl") {
      const gl = canvas.getContext("webgl");
      if (!gl || gl.isContextLost())
        return { ok: false, value: "context lost" };
      data = new Uint8Array(w * h * 4);
      gl.readPixels(0, 0, w, h, gl.RGBA, gl.UNSIGNED_BYTE, data);
      bottomUp = true;
    } else {
      data = canvas.getContext("2d").getImageData(0, 0, w, h).data;
    }
    const hashes = [];
    for (let y = 0; y < h; y++) {
      let c = -1;
      for (
        let x = 0, p = (bottomUp ? h - 1 - y : y) * w * 4;
        x < w;
        x++, p += 4
      ) {
        c = table[(c ^ data[p]) & 0xff] ^ (c >>> 8);
        c = table[(c ^ data[p + 1]) & 0xff] ^ (c >>> 8);
        c = table[(c ^ data[p + 2]) & 0xff] ^ (c >>> 8);
      }
      hashes.push((c ^ -1) >>> 0);
    }
    return {
      ok: true,
      value: {
        width: w,
        height: h,
        renderer: view()?.dataset.renderer,
        hashes,
      },
    };
  };
  const open = async () => {
    if (!(await pageTest.pastFirstRun(q)))
      return { ok: false, value: "the first run did not end" };
    q.shell.page = "terminal";
    q.tabStore.openTab("rdp", {
      title: "shadow desk",
      rdpConnectParams: {
        host: "127.0.0.1",
        port: Number("__RDP_PORT__"),
        username: "quorv",
        password: "",
        width: 1024,
        height: 768,
      },
    });
    const connected = await until(() => {
      document.querySelector('[data-testid="hostkey-accept"]')?.click();
      return view()?.dataset.state === "connected";
    }, 60000);
    if (!connected)
      return { ok: false, value: { state: view()?.dataset.state ?? null } };
    return box();
  };
  // Where the canvas is in the page, once it has the desktop's size (the first picture came).
  const box = async () => {
    const canvas = await until(() => {
      const c = document.querySelector('[data-testid="desktop-canvas"]');
      return c &&
        c.width === Number("__RDP_WIDTH__") &&
        c.height === Number("__RDP_HEIGHT__")
        ? c
        : null;
    }, 60000);
    if (!canvas)
      return { ok: false, value: "the canvas never took the desktop size" };
    const r = canvas.getBoundingClientRect();
    return {
      ok: true,
      value: {
        canvas: [r.x, r.y, r.width, r.height],
        page: [innerWidth, innerHeight],
      },
    };
  };
  const steps = {
    open,
    box,
    rows: async () => rows(),
    reload: async () => {
      setTimeout(() => location.reload(), 100);
      return { ok: true, value: null };
    },
  };
  // Steps already carried out before a reload are not carried out again.
  let done = Number(sessionStorage.getItem("rdp-regions-done") ?? "0");
  const loads = Number(sessionStorage.getItem("rdp-regions-loads") ?? "0") + 1;
  sessionStorage.setItem("rdp-regions-loads", String(loads));
  report(`page ready ${loads}`, true, { done });
  for (;;) {
    let next = "0";
    try {
      next = (await (await fetch(pageTest.REPORT)).text()).trim();
    } catch {
      // the collector is busy; ask again
    }
    const [number, name] = next.split(" ");
    if (Number(number) > done && steps[name]) {
      done = Number(number);
      sessionStorage.setItem("rdp-regions-done", String(done));
      let outcome;
      try {
        outcome = await steps[name]();
      } catch (error) {
        outcome = { ok: false, value: String(error?.stack ?? error) };
      }
      report(`done ${number}`, outcome.ok, { outcome });
    }
    await sleep(150);
  }
})();
