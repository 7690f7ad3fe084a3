// A cheap call of one page while another page's terminal floods: `quorv --headless`, page "main"
// opens an SSH terminal that runs `yes` (acknowledging its output as a fast page does), and page
// "editor-bench", which shows no terminal, asks for `get_close_to_tray` (answered inline) every
// 50 ms. Printed: that call's round trip, p50 / p99 / max, before and during the flood (goal:
// p99 < 50 ms during the flood).
//   QUORV_PROGRAM=build/default/src/app/quorv node bench/terminal/cheap_call.mjs
// Knobs: BENCH_SAMPLES (100 before and during), BENCH_FRAME_COST_US (300: the time the other page
// spends on each event frame it gets, as a browser page's channel and listeners do; 0 is a reader
// that costs nothing). Run as root (the throw-away sshd logs in a throw-away user), one run at a time.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { startFloodSshd } from "../window/flood_sshd.mjs";
import { percentile } from "./measure.mjs";
import {
  connectTerminal,
  headlessProfile,
  openPage,
  requireFrom,
  sleep,
  startHeadless,
  stopChild,
} from "./page_client.mjs";

const program = process.env.QUORV_PROGRAM;
if (!program) {
  console.error("QUORV_PROGRAM names the quorv executable");
  process.exit(2);
}
const frontendDir =
  process.env.QUORV_FRONTEND_DIR ??
  new URL("../../frontend", import.meta.url).pathname;
const frameCostUs = Number(process.env.BENCH_FRAME_COST_US ?? 300);
const samples = Number(process.env.BENCH_SAMPLES ?? 100);
const WebSocket = requireFrom(frontendDir)("ws");

async function roundTrips(page, count) {
  const out = [];
  for (let i = 0; i < count; i++) {
    const start = performance.now();
    await page.invoke("get_close_to_tray");
    out.push(performance.now() - start);
    await sleep(50);
  }
  return out;
}

const figures = (ms) =>
  `p50 ${percentile(ms, 50).toFixed(1)} ms, p99 ${percentile(ms, 99).toFixed(1)} ms, max ${Math.max(...ms).toFixed(1)} ms`;

const work = mkdtempSync(join(tmpdir(), "quorv-bench-cheap-call-"));
let sshd;
let quorv;
try {
  sshd = await startFloodSshd(work);
  quorv = await startHeadless(program, headlessProfile(work));
  const flooded = await openPage(WebSocket, quorv.address, quorv.port, "main");
  const other = await openPage(
    WebSocket,
    quorv.address,
    quorv.port,
    "editor-bench",
  );
  let otherBytes = 0;
  other.on("*", (event, payload) => {
    if (event.startsWith("ssh-data-"))
      otherBytes += Buffer.byteLength(String(payload), "utf8");
    const until = performance.now() + frameCostUs / 1000;
    while (performance.now() < until) {
      // the page's own work on the frame
    }
  });
  const terminal = await connectTerminal(flooded, {
    id: "flood",
    host: "127.0.0.1",
    port: sshd.port,
    username: sshd.user,
    authMethod: "key",
    keyPath: sshd.clientKey,
    cols: 200,
    rows: 50,
  });
  const before = await roundTrips(other, samples);
  console.log(`quiet:       ${figures(before)}`);
  await terminal.send("yes quorv-flood-line\n");
  await terminal.waitFor(/quorv-flood-line/);
  const started = terminal.bytes;
  const during = await Promise.race([
    roundTrips(other, samples),
    sleep(120_000).then(() => {
      throw new Error("the cheap calls did not finish");
    }),
  ]);
  console.log(`during flood: ${figures(during)}`);
  console.log(
    `flood: ${((terminal.bytes - started) / 1048576).toFixed(0)} MiB to the terminal's page, ` +
      `${(otherBytes / 1048576).toFixed(0)} MiB of terminal output to the other page`,
  );
  console.log(
    `goal p99 < 50 ms during the flood: ${percentile(during, 99) < 50 ? "met" : "NOT met"}`,
  );
  await terminal.send("\x03");
  flooded.close();
  other.close();
} finally {
  if (quorv) await stopChild(quorv.child);
  if (sshd) await sshd.stop();
  rmSync(work, { recursive: true, force: true });
}
