// Injected into the real window's page (QUORV_TEST_PAGE_SCRIPT) by flood.mjs, after the report
// prelude. The page's side of the flood benchmark: it unlocks with the master password, opens an
// SSH tab, a local tab and a third (local) tab that runs `cat`, shows the SSH tab and the third tab
// side by side, and then runs the steps the driver releases one by one (GET __STEP_URL__?name=...
// answers once the driver lets the step go). What it measures lives in the page:
//   - frames: a requestAnimationFrame counter;
//   - keystroke echo: from the keydown the window delivers (typed with xdotool by the driver) to
//     the output event of the third tab that carries the key back;
//   - flow: per flooded stream, the output bytes and events received and the bytes acknowledged
//     on the page's WebSocket (its send is watched), the largest unacknowledged amount, and the
//     acknowledgements sent while the page was hidden;
//   - whether a terminal is current: its buffer ends with the marker its shell printed last.
// Times that the driver compares with its own are Date.now() (one clock on one machine).
(async () => {
  const { report, sleep, until } = pageTest;
  try {
    await flood(report, sleep, until);
  } catch (error) {
    report('error', false, String(error?.stack ?? error));
  }
})();

async function flood(report, sleep, until) {
  const CONFIG = __CONFIG__;
  const step = async (name) => {
    for (;;) {
      try {
        const answer = await fetch(`${CONFIG.stepUrl}?name=${encodeURIComponent(name)}`);
        if (answer.ok) return;
      } catch {
        // the driver is busy; ask again
      }
      await sleep(200);
    }
  };

  // --- probes, installed before anything is opened -------------------------------------------
  const utf8Length = (text) => {
    let n = 0;
    for (let i = 0; i < text.length; i++) {
      const c = text.charCodeAt(i);
      if (c < 0x80) n += 1;
      else if (c < 0x800) n += 2;
      else if (c >= 0xd800 && c < 0xdc00) ((n += 4), i++);
      else n += 3;
    }
    return n;
  };
  const probe = {
    frames: [],
    hidden: document.visibilityState === 'hidden',
    visibility: [],
    streams: {}, // event name -> { received, acked, maxOutstanding, hiddenAcks, hiddenAckBytes, hiddenReceived }
    keys: [], // pending keydowns: { key, at }
    echoes: [], // { key, down, echoedAt }
    lostKeys: 0
  };
  const stream = (event) =>
    (probe.streams[event] ??= {
      received: 0,
      acked: 0,
      maxOutstanding: 0,
      hiddenAcks: 0,
      hiddenAckBytes: 0,
      hiddenReceived: 0,
      largestEvent: 0,
      events: 0
    });
  const send = WebSocket.prototype.send;
  WebSocket.prototype.send = function (data) {
    if (typeof data === 'string' && data.startsWith('{"t":"ack"')) {
      try {
        const frame = JSON.parse(data);
        const s = stream(frame.event);
        s.acked += frame.bytes;
        if (probe.hidden) {
          s.hiddenAcks += 1;
          s.hiddenAckBytes += frame.bytes;
        }
      } catch {
        // not an acknowledgement after all
      }
    }
    return send.call(this, data);
  };
  const frame = () => {
    probe.frames.push(performance.now());
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  document.addEventListener('visibilitychange', () => {
    probe.hidden = document.visibilityState === 'hidden';
    probe.visibility.push({ state: document.visibilityState, at: Date.now() });
    if (!probe.hidden) probe.onShown?.();
  });
  window.addEventListener(
    'keydown',
    (e) => {
      if (e.ctrlKey || e.altKey || e.metaKey || e.key.length !== 1) return;
      probe.keys.push({ key: e.key, at: performance.now(), wall: Date.now() });
    },
    true
  );

  // --- unlock -----------------------------------------------------------------------------------
  const lock = await until(() => document.querySelector('[data-testid="lock-screen"]'), 60000);
  report('lock screen', !!lock, null);
  const q = await until(() => window.__quorv, 30000);
  const field = await until(() => document.querySelector('[data-testid="lock-screen"] input[type="password"]'), 30000);
  if (!q || !field) return report('ready', false, 'no page hooks or no password field');
  field.value = CONFIG.password;
  field.dispatchEvent(new Event('input', { bubbles: true }));
  await sleep(100);
  await sleep(100);
  document.querySelector('[data-testid="lock-screen"] button[type="submit"]')?.click();
  const open = await until(() => !document.querySelector('[data-testid="lock-screen"]'), 60000);
  q.setSetting('setupComplete', true);
  await until(() => !document.querySelector('[data-testid="setup-wizard"]'), 10000);
  if (!open) return report('ready', false, 'the vault did not unlock');

  // --- the three tabs ---------------------------------------------------------------------------
  const watch = async (event, onData) =>
    q.listen(event, (e) => {
      const payload = typeof e.payload === 'string' ? e.payload : '';
      const s = stream(event);
      s.received += utf8Length(payload);
      if (probe.hidden) s.hiddenReceived += utf8Length(payload);
      s.maxOutstanding = Math.max(s.maxOutstanding, s.received - s.acked);
      s.largestEvent = Math.max(s.largestEvent, utf8Length(payload));
      s.events += 1;
      onData?.(payload);
    });
  const sshId = crypto.randomUUID();
  const params = {
    id: sshId,
    host: '127.0.0.1',
    port: CONFIG.sshPort,
    username: CONFIG.sshUser,
    authMethod: 'key',
    password: null,
    passwordRef: null,
    keyPath: CONFIG.sshKey,
    keyId: null,
    keyPassphrase: null,
    keyPassphraseRef: null,
    cols: 80,
    rows: 24,
    shell: null,
    injectColors: false,
    sessionLog: null,
    showLoginMessage: false,
    tryAgentKeys: false,
    sshOptions: null,
    sessionId: null,
    jumpChain: null,
    proxy: null
  };
  await watch(`ssh-data-${sshId}`);
  let outcome = null;
  q.invoke('ssh_connect', params).then(
    () => (outcome = 'ok'),
    (error) => (outcome = String(error?.message ?? error))
  );
  await until(() => {
    document.querySelector('[data-testid="hostkey-accept"]')?.click();
    return outcome;
  }, 30000);
  if (outcome !== 'ok') return report('ready', false, `ssh_connect: ${outcome}`);
  const sshTab = q.tabStore.openTab('ssh', {
    title: `${CONFIG.sshUser}@127.0.0.1`,
    connectionId: sshId,
    sshConnectParams: params
  });
  const localOpened = q.tabStore.openTab('local');
  const echoOpened = q.tabStore.openTab('local');
  await watch(`pty-data-${localOpened}`);
  await watch(`pty-data-${echoOpened}`, (payload) => probe.onEcho?.(payload));
  const ids = { ssh: sshId, local: localOpened, echo: echoOpened };
  const read = (id) => q.terminals.get(id)?.read() ?? '';
  const prompt = /[$#]\s*$/;
  const shells = await until(() => Object.values(ids).every((id) => prompt.test(read(id))), 60000);
  if (!shells)
    return report('ready', false, {
      text: Object.values(ids).map((id) => read(id).slice(-80))
    });
  // The SSH tab and the third tab side by side; the local tab stays behind them.
  q.tabStore.activate(sshTab);
  await sleep(300);
  q.tabStore.splitTab(echoOpened, 'right');
  await sleep(1000);
  q.tabStore.activate(echoOpened);
  const bytes = (text) => Array.from(new TextEncoder().encode(text));
  const input = {
    ssh: (text) => q.api.ssh.sshSend(ids.ssh, text),
    local: (text) => q.invoke('pty_write', { id: ids.local, data: bytes(text) }),
    echo: (text) => q.invoke('pty_write', { id: ids.echo, data: bytes(text) })
  };
  await input.echo('stty -icanon; cat\n');
  await sleep(1000);
  const focused = await until(() => document.activeElement?.classList.contains('xterm-helper-textarea'), 10000);
  report('ready', !!focused, {
    screens: document.querySelectorAll('[data-testid="terminal-screen"]').length,
    text: Object.values(ids).map((id) => read(id).slice(-60))
  });
  // Each typed key comes back as the line discipline's echo, in the order typed.
  probe.onEcho = (payload) => {
    for (const ch of payload) {
      while (probe.keys.length && performance.now() - probe.keys[0].at > 5000) {
        probe.keys.shift();
        probe.lostKeys += 1;
      }
      if (probe.keys.length && probe.keys[0].key === ch) {
        const k = probe.keys.shift();
        probe.echoes.push({
          key: ch,
          ms: performance.now() - k.at,
          down: k.wall,
          echoedAt: Date.now()
        });
      }
    }
  };

  const framesBetween = (from, to) => {
    const times = probe.frames.filter((t) => t >= from && t <= to);
    const gaps = [];
    for (let i = 1; i < times.length; i++) gaps.push(times[i] - times[i - 1]);
    gaps.sort((a, b) => a - b);
    // The time before the first frame and after the last one counts as a gap too.
    const edge = times.length ? Math.max(times[0] - from, to - times[times.length - 1]) : to - from;
    return {
      frames: times.length,
      fps: (1000 * times.length) / (to - from),
      worstGapMs: Math.max(edge, gaps.length ? gaps[gaps.length - 1] : 0),
      p99GapMs: gaps.length ? gaps[Math.min(gaps.length - 1, Math.ceil(0.99 * gaps.length) - 1)] : NaN
    };
  };
  const flow = () =>
    Object.fromEntries(
      ['ssh', 'local'].map((name) => {
        const event = name === 'ssh' ? `ssh-data-${ids.ssh}` : `pty-data-${ids.local}`;
        return [name, { ...stream(event) }];
      })
    );
  // The last line with text ends with `marker` (a flood cut off in a line leaves its start before
  // it) and the shell's prompt follows it.
  const isCurrent = (id, marker) => {
    const lines = read(id)
      .split('\n')
      .map((l) => l.trimEnd())
      .filter((l) => l !== '');
    return lines.length >= 2 && lines[lines.length - 2].endsWith(marker) && prompt.test(lines[lines.length - 1]);
  };

  // --- the flood in the window that is shown ----------------------------------------------------
  await step('flood');
  probe.echoes = [];
  probe.keys = [];
  probe.lostKeys = 0;
  const before = flow();
  for (const name of CONFIG.flooded) await input[name]('yes\n');
  const floodFrom = performance.now();
  report('flooding', true, null);
  await step('flood-measured');
  const floodTo = performance.now();
  const shownEchoes = probe.echoes.slice();
  const shownLost = probe.lostKeys + probe.keys.length;
  // Ctrl+C, then a marker computed by the shell, so that only its output matches.
  for (const name of ['ssh', 'local']) {
    await input[name]('\x03');
    await input[name]('echo SHOWN-END-$((40+2))\n');
  }
  const ended = await until(() => isCurrent(ids.ssh, 'SHOWN-END-42') && isCurrent(ids.local, 'SHOWN-END-42'), 60000);
  const after = flow();
  report('shown flood', !!ended, {
    frames: framesBetween(floodFrom, floodTo),
    seconds: (floodTo - floodFrom) / 1000,
    echoMs: shownEchoes.map((e) => Math.round(e.ms * 10) / 10),
    lostKeys: shownLost,
    flow: Object.fromEntries(
      ['ssh', 'local'].map((n) => [
        n,
        {
          receivedBytes: after[n].received - before[n].received,
          ackedBytes: after[n].acked - before[n].acked,
          events: after[n].events - before[n].events,
          maxOutstanding: after[n].maxOutstanding,
          largestEvent: after[n].largestEvent
        }
      ])
    ),
    text: ended ? null : [read(ids.ssh).slice(-120), read(ids.local).slice(-120)]
  });

  // --- the flood while the window is hidden ----------------------------------------------------
  await step('background');
  for (const s of Object.values(probe.streams)) s.maxOutstanding = 0;
  const hiddenBefore = flow();
  probe.keys = [];
  probe.echoes = [];
  const marker = 'HIDDEN-END-42';
  const shown = { at: null, current: {}, framed: null, echo: null };
  const checkCurrent = () => {
    if (shown.at === null) return;
    const now = Date.now();
    for (const name of ['ssh', 'local'])
      if (!shown.current[name] && isCurrent(ids[name], marker)) shown.current[name] = now;
  };
  probe.onShown = () => {
    shown.at = Date.now();
    checkCurrent();
  };
  // Checked as output is written (the terminals' own write callbacks run first) and on frames.
  const offs = [
    await q.listen(`ssh-data-${ids.ssh}`, () => setTimeout(checkCurrent)),
    await q.listen(`pty-data-${ids.local}`, () => setTimeout(checkCurrent))
  ];
  const onFrame = () => {
    checkCurrent();
    if (shown.at !== null && shown.current.ssh && shown.current.local && shown.framed === null)
      shown.framed = Date.now();
    if (shown.framed === null) requestAnimationFrame(onFrame);
  };
  requestAnimationFrame(onFrame);
  for (const name of ['ssh', 'local']) {
    const yes = CONFIG.flooded.includes(name) ? `timeout ${CONFIG.hiddenFloodSeconds} yes; ` : `sleep ${CONFIG.hiddenFloodSeconds}; `;
    await input[name](`${yes}echo HIDDEN-END-$((40+2))\n`);
  }
  report('background flooding', true, null);
  // The driver hides the window, shows it again and types one key; this waits for all of it.
  await step('background-measured');
  // Shown again (the driver has mapped the window); when the page never saw itself hidden, the
  // driver's step is the moment.
  if (shown.at === null) probe.onShown();
  const settled = await until(() => shown.current.ssh && shown.current.local && probe.echoes.length > 0, 30000);
  await sleep(500);
  const hiddenAfter = flow();
  for (const off of offs) off();
  report('hidden flood', !!settled, {
    visibility: probe.visibility,
    shownAt: shown.at,
    currentAt: shown.current,
    framedAt: shown.framed,
    echo: probe.echoes[0] ?? null,
    flow: Object.fromEntries(
      ['ssh', 'local'].map((n) => [
        n,
        {
          receivedBytes: hiddenAfter[n].received - hiddenBefore[n].received,
          ackedBytes: hiddenAfter[n].acked - hiddenBefore[n].acked,
          events: hiddenAfter[n].events - hiddenBefore[n].events,
          hiddenReceived: hiddenAfter[n].hiddenReceived - hiddenBefore[n].hiddenReceived,
          hiddenAcks: hiddenAfter[n].hiddenAcks - hiddenBefore[n].hiddenAcks,
          hiddenAckBytes: hiddenAfter[n].hiddenAckBytes - hiddenBefore[n].hiddenAckBytes,
          maxOutstanding: hiddenAfter[n].maxOutstanding,
          largestEvent: hiddenAfter[n].largestEvent
        }
      ])
    ),
    text: settled ? null : [read(ids.ssh).slice(-120), read(ids.local).slice(-120)]
  });
}
