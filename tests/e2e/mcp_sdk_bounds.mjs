// End-to-end: the MCP endpoint of `quorv_test_devices --headless`, started from its page, against
// the official MCP client (npm @modelcontextprotocol/sdk). Tool arguments that do not fit a tool's
// input schema are refused with -32602 naming the member, and nothing runs; a batch longer than the
// server takes (20,000 tools/list, 1.1 MB) is answered with one error, and the back end's peak
// memory stays where it was; a batch within the limit is answered message by message.
//   node mcp_sdk_bounds.mjs <quorv_test_devices>
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { request as httpRequest } from "node:http";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { pathToFileURL } from "node:url";

const frontendDir =
  process.env.QUORV_FRONTEND_DIR ??
  new URL("../../frontend", import.meta.url).pathname;
const require = createRequire(join(frontendDir, "package.json"));
const fromFrontend = (path) =>
  import(pathToFileURL(join(frontendDir, path)).href);
const sdk = (name) =>
  import(
    pathToFileURL(require.resolve(`@modelcontextprotocol/sdk/${name}`)).href
  );
const work = mkdtempSync(join(tmpdir(), "quorv-e2e-mcp-bounds-"));
process.env.QUORV_SCREENSHOT_DIR ??= work;
const { Client } = await sdk("client/index.js");
const { StreamableHTTPClientTransport } = await sdk("client/streamableHttp.js");
const { assert, checks, launch, PAGE_READY_MS, WAIT_MS } =
  await fromFrontend("e2e/harness.mjs");
const { passVaultGate } = await fromFrontend("e2e/vault-gate.mjs");

const [program] = process.argv.slice(2);
const { check, finish, broke } = checks();

function firstLine(child, pattern, what) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(
      () => reject(new Error(`${what}: nothing within 60 s`)),
      PAGE_READY_MS,
    );
    createInterface({ input: child.stdout }).on("line", (line) => {
      if (pattern.test(line.trim())) {
        clearTimeout(timer);
        resolve(line.trim());
      }
    });
    child.on("exit", (code) => reject(new Error(`${what} ended with ${code}`)));
  });
}

function stop(child) {
  if (!child || child.exitCode !== null) return Promise.resolve();
  const ended = new Promise((r) => child.once("exit", r));
  child.kill("SIGTERM");
  return ended;
}

/** One POST of `body` to /mcp with the token; resolves with the status and the body. */
function post(port, token, body) {
  return new Promise((resolve, reject) => {
    const headers = {
      Authorization: `Bearer ${token}`,
      "Content-Type": "application/json",
      Host: `127.0.0.1:${port}`,
    };
    const req = httpRequest(
      { host: "127.0.0.1", port, method: "POST", path: "/mcp", headers },
      (res) => {
        let text = "";
        res.on("data", (d) => (text += d));
        res.on("end", () => resolve({ status: res.statusCode, body: text }));
      },
    );
    req.setTimeout(WAIT_MS, () => req.destroy(new Error("no answer")));
    req.on("error", reject);
    req.end(body);
  });
}

/** The back end's peak resident memory in kB. */
const peakKb = (pid) =>
  Number(/VmHWM:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, "utf8"))[1]);

process.on("unhandledRejection", () => {});

let app = null;
let context = null;
let agent = null;
try {
  const home = join(work, "home");
  mkdirSync(join(home, ".run"), { recursive: true, mode: 0o700 });
  const env = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: join(home, ".local/share"),
    XDG_CONFIG_HOME: join(home, ".config"),
    XDG_CACHE_HOME: join(home, ".cache"),
    XDG_RUNTIME_DIR: join(home, ".run"),
    PATH: "/usr/local/bin:/usr/bin:/bin",
    SHELL: "/bin/bash",
    DISPLAY: "",
  };
  app = spawn(program, ["--headless"], {
    env,
    stdio: ["ignore", "pipe", "inherit"],
  });
  const address = await firstLine(
    app,
    /^http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]{64}$/,
    "quorv",
  );
  ({ context } = await launch(join(work, "profile"), {
    viewport: { width: 1280, height: 800 },
  }));
  const page = context.pages()[0];
  await page.goto(address);
  await passVaultGate(page);
  const invoke = (command, args) =>
    page.evaluate(([c, a]) => window.__quorv.invoke(c, a), [command, args]);
  await invoke("mcp_set_agent", { agent_id: "linux-administrator" });
  const status = await invoke("mcp_start", { port: 0 });
  const port = Number(new URL(status.url).port);
  const client = new Client({ name: "quorv-e2e-bounds", version: "1.0.0" });
  const transport = new StreamableHTTPClientTransport(new URL(status.url), {
    requestInit: { headers: { Authorization: `Bearer ${status.token}` } },
  });
  agent = client;
  await client.connect(transport);

  await check(
    "arguments outside a tool’s schema are refused with -32602 naming the member",
    async () => {
      const rows = [
        [
          "read_output",
          { sessionId: "nope", lines: "10" },
          "Invalid arguments for `read_output`: `lines` must be an integer from 1 to 500.",
        ],
        [
          "read_output",
          { sessionId: "nope", lines: 100000 },
          "Invalid arguments for `read_output`: `lines` must be an integer from 1 to 500.",
        ],
        [
          "describe_session",
          {},
          "Invalid arguments for `describe_session`: `sessionId` is required.",
        ],
        [
          "describe_session",
          { sessionId: 7 },
          "Invalid arguments for `describe_session`: `sessionId` must be a string.",
        ],
        [
          "list_sessions",
          { all: true },
          "Invalid arguments for `list_sessions`: `all` is not an argument of this tool.",
        ],
        [
          "send_input",
          {
            sessionId: "nope",
            command: "ls",
            rationale: "look at the files here",
            references: ["man ls", 1],
          },
          "Invalid arguments for `send_input`: `references` must be an array of strings.",
        ],
        [
          "send_input",
          {
            sessionId: "nope",
            command: "ls",
            rationale: "look at the files here",
            rollback: 5,
          },
          "Invalid arguments for `send_input`: `rollback` must be a string.",
        ],
      ];
      for (const [name, args, message] of rows) {
        let error = null;
        try {
          await client.callTool({ name, arguments: args });
        } catch (e) {
          error = e;
        }
        assert(
          error && error.code === -32602,
          `${name} ${JSON.stringify(args)}: ${error ? error.code : "answered"}`,
        );
        assert(error.message.includes(message), `${name}: ${error.message}`);
      }
      // Arguments that fit are taken as they are.
      const listed = await client.callTool({
        name: "list_sessions",
        arguments: {},
      });
      assert(!listed.isError, JSON.stringify(listed));
    },
  );

  await check(
    "a batch of 20,000 tools/list is answered with one error, and memory stays",
    async () => {
      const before = peakKb(app.pid);
      const batch = JSON.stringify(
        Array.from({ length: 20000 }, (_, id) => ({
          jsonrpc: "2.0",
          id,
          method: "tools/list",
        })),
      );
      assert(batch.length > 1000000, `${batch.length} bytes`);
      const answer = await post(port, status.token, batch);
      assert(answer.status === 200, `status ${answer.status}`);
      assert(answer.body.length < 1000, `${answer.body.length} bytes answered`);
      const error = JSON.parse(answer.body).error;
      assert(
        error.code === -32600 &&
          /at most 100 messages; this one holds 20000/.test(error.message),
        answer.body,
      );
      const grown = peakKb(app.pid) - before;
      assert(grown < 60 * 1024, `the back end grew by ${grown} kB`);
      return `${grown} kB`;
    },
  );

  await check(
    "a batch within the limit is answered message by message",
    async () => {
      const batch = JSON.stringify(
        Array.from({ length: 100 }, (_, id) => ({
          jsonrpc: "2.0",
          id,
          method: "tools/list",
        })),
      );
      const answer = await post(port, status.token, batch);
      const answers = JSON.parse(answer.body);
      assert(
        Array.isArray(answers) && answers.length === 100,
        answer.body.slice(0, 200),
      );
      assert(
        answers.every((a, i) => a.id === i && a.result.tools.length === 4),
        "an answer is missing",
      );
    },
  );
} catch (error) {
  broke(error);
} finally {
  if (agent) await agent.close().catch(() => {});
  if (context) await context.close().catch(() => {});
  await stop(app);
  rmSync(work, { recursive: true, force: true });
}
finish();
