// The page's script at the first screen: bytes of JavaScript fetched and the JavaScript heap once
// the first-run or lock screen shows, from a fresh profile against `quorv --headless` (QUORV_COMMAND)
// or the stub server. Prints one line: "js_bytes=N heap_bytes=N ms=N".
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { launch, PAGE_READY_MS } from "../../frontend/e2e/harness.mjs";
import { startBackend } from "../../frontend/e2e/backend.mjs";

const dir = mkdtempSync(join(tmpdir(), "quorv-lockjs-"));
const backend = await startBackend();
const { context, page } = await launch(dir);
const started = Date.now();
await page.goto(backend.url(), { timeout: PAGE_READY_MS });
await page.waitForSelector(
  '[data-testid="first-run"], [data-testid="lock-screen"]',
  { timeout: PAGE_READY_MS },
);
const ms = Date.now() - started;
await page.waitForTimeout(1000);
const jsBytes = await page.evaluate(() =>
  performance
    .getEntriesByType("resource")
    .filter((entry) => entry.name.split("?")[0].endsWith(".js"))
    .reduce((sum, entry) => sum + entry.decodedBodySize, 0),
);
const cdp = await context.newCDPSession(page);
await cdp.send("HeapProfiler.collectGarbage");
const { usedSize } = await cdp.send("Runtime.getHeapUsage");
console.log(`js_bytes=${jsBytes} heap_bytes=${usedSize} ms=${ms}`);
await context.close();
await backend.close();
rmSync(dir, { recursive: true, force: true });
