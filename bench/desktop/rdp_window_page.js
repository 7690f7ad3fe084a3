// Injected into the real window's page (QUORV_TEST_PAGE_SCRIPT) by rdp_window.mjs, after the report
// prelude and the source of rdp_watch.mjs's watchPage and readStamps. The page's side of the RDP
// desktop benchmark in the window: it unlocks with the master password, opens a first RDP tab to a
// closed port to learn the view's box (the driver then sizes the window so that the box is the
// desktop's size), opens the RDP tab on the shadow server, starts reading the painter's stamps from
// the view's canvas on every animation frame, and runs the steps the driver releases one by one
// (GET <base>/step?name=... answers once the driver lets the step go): "sized", "calibrate" (the
// driver moved the pointer: the page tells where it saw it, so that clicks land on the canvas),
// "measure" and "collect". Times it reports are its performance.now() and the offset that turns
// them into the driver's CLOCK_MONOTONIC microseconds (the quickest of a few GET <base>/clock, taken
// right after the unlock, before any desktop is open).
(async () => {
  const { report, sleep, until } = pageTest;
  try {
    await desktop(report, sleep, until);
  } catch (error) {
    report('error', false, String(error?.stack ?? error));
  }
})();

async function desktop(report, sleep, until) {
  const CONFIG = __CONFIG__;
  const step = async (name) => {
    for (;;) {
      try {
        const answer = await fetch(`${CONFIG.base}/step?name=${encodeURIComponent(name)}`);
        if (answer.ok) return;
      } catch {
        // the driver is busy; ask again
      }
      await sleep(200);
    }
  };
  watchPage('canvas');
  const watch = window.__rdpWatch;
  let pointer = null;
  window.addEventListener('pointermove', (e) => (pointer = { x: e.clientX, y: e.clientY }), true);

  // The lock screen's password form shows once the page knows a master password is set.
  const field = await until(() => document.querySelector('[data-testid="lock-screen"] input[type="password"]'), 60000);
  const q = await until(() => window.__quorv, 30000);
  const lock = document.querySelector('[data-testid="lock-screen"]');
  if (!q || !field)
    return report('error', false, `no page hooks or no password field (lock screen: ${lock ? lock.innerText.slice(0, 200) : 'none'})`);
  field.value = CONFIG.password;
  field.dispatchEvent(new Event('input', { bubbles: true }));
  await sleep(100);
  lock.querySelector('button[type="submit"]')?.click();
  if (!(await until(() => !document.querySelector('[data-testid="lock-screen"]'), 60000)))
    return report('error', false, 'the lock screen stayed');
  q.setSetting('setupComplete', true);
  await until(() => !document.querySelector('[data-testid="setup-wizard"]'), 10000);
  // The clock's offset is taken while the page is idle: a page busy with pictures answers late.
  let best = null;
  for (let i = 0; i < 9; i++) {
    const before = performance.now();
    const driverUs = Number(await (await fetch(`${CONFIG.base}/clock`)).text());
    const after = performance.now();
    if (!best || after - before < best.trip) best = { trip: after - before, offset: driverUs - ((before + after) / 2) * 1000 };
  }

  const openTab = (port) => {
    q.shell.page = 'terminal';
    return q.tabStore.openTab('rdp', {
      title: 'bench desktop',
      rdpConnectParams: {
        host: '127.0.0.1',
        port,
        username: 'quorv',
        password: '',
        width: CONFIG.width,
        height: CONFIG.height
      }
    });
  };
  const screenBox = () => {
    const screen = document.querySelector('[data-testid="desktop-canvas"]')?.parentElement;
    return screen && screen.clientWidth > 0 ? { width: screen.clientWidth, height: screen.clientHeight } : null;
  };
  const probe = openTab(9);
  const box = await until(screenBox, 60000);
  if (!box) return report('error', false, 'the desktop view did not show');
  q.tabStore.closeTab(probe);
  const inner = [window.innerWidth, window.innerHeight];
  report('box', true, { box, inner });
  await step('sized');
  const wanted = [inner[0] + CONFIG.width - box.width, inner[1] + CONFIG.height - box.height];
  await until(() => window.innerWidth === wanted[0] && window.innerHeight === wanted[1], 20000);
  report('sized', true, { inner: [window.innerWidth, window.innerHeight], wanted });

  openTab(CONFIG.port);
  const view = () => document.querySelector('[data-testid="remote-desktop"]');
  const connected = await until(() => {
    document.querySelector('[data-testid="hostkey-accept"]')?.click();
    return view()?.getAttribute('data-state') === 'connected';
  }, 60000);
  if (!connected) return report('error', false, `the desktop did not connect: ${view()?.getAttribute('data-state')}`);
  readStamps();
  if (!(await until(() => watch.frames.length > 0, 60000))) return report('error', false, 'no stamp showed in the canvas');
  await until(() => watch.echoes.length > 0, 60000);
  const rect = document.querySelector('[data-testid="desktop-canvas"]').getBoundingClientRect();
  report('connected', true, {
    clock: best,
    firstSeen: watch.frames[0][2],
    pressStart: watch.echoes.at(-1)?.[0] ?? 0,
    canvas: { x: rect.x, y: rect.y, width: rect.width, height: rect.height },
    box: screenBox(),
    renderer: watch.renderer
  });

  await step('calibrate');
  await until(() => pointer, 10000);
  report('pointer', !!pointer, pointer);

  await step('measure');
  // Without the canvas's reading, the page does only what a user's does while the screen is read.
  if (!CONFIG.readCanvas) watch.canvasOff = true;
  const animationFrames = [];
  let counting = true;
  const tick = (at) => {
    animationFrames.push(at);
    if (counting) requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  const replies = [];
  const calling = setInterval(() => {
    const start = performance.now();
    q.invoke('credential_is_locked', {})
      .then(() => replies.push([start, performance.now() - start]))
      .catch(() => {});
  }, 500);
  const start = { bytes: watch.bytes, messages: watch.messages, at: performance.now() };
  await step('collect');
  counting = false;
  clearInterval(calling);
  report('watched', true, {
    clock: best,
    bytes: watch.bytes - start.bytes,
    messages: watch.messages - start.messages,
    wallMs: performance.now() - start.at,
    frames: watch.frames,
    echoes: watch.echoes,
    animationFrames,
    replies,
    renderer: watch.renderer,
    state: view()?.getAttribute('data-state'),
    box: screenBox()
  });
}
