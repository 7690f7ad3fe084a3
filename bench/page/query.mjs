// The query tab through the page (not run by CI): a page of `quorv --headless` (its cookie, its
// /ipc WebSocket, invoke and reply frames) runs `db_execute` as the query tab sends it, against each
// server's command-line client on the same server in the same run, PostgreSQL 15 and MariaDB. Both
// sides are logged in before the clock: the tab's session is connected first (`db_connect`), and the
// client reads the statements from a pipe, started and logged in before the runs (a statement has
// ended when the marker written after it comes back).
//   - first rows: the tab's maxRows 1000 on a BENCH_ROWS-row narrow SELECT of a real table (made
//     once before the runs, so that the server reads rows as it sends them, as a user's table; a
//     generate_series is built whole before its first row, LIMIT or not) against the client with
//     LIMIT 1000 on the same table (goal: at least 0.5x, the client's time over ours),
//   - whole result: maxRows BENCH_ROWS, until the reply has arrived and been read as the page reads
//     it (the reply is cut at the back end's byte cap), against the client reading every row.
// The two take turns at going first. Each case runs with a back end of its own, so that the peak
// resident memory printed beside the reply's size is that case's. Prints each run, the medians with
// the runs' spread, and the ratios.
//   QUORV_PROGRAM=build/default/src/app/quorv node bench/page/query.mjs   (as root: the servers run
//   under their own users)
// Knobs: BENCH_ROWS (1000000), BENCH_RUNS (3), BENCH_QUERY_ENGINES ("postgres mariadb").
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { dbServersSkipReason, startMariadb, startPostgres } from '../../frontend/e2e/db-servers.mjs';
import { headlessProfile, openPage, requireFrom, startHeadless, stopChild } from '../terminal/page_client.mjs';
import { deadline, high, load, low, median, nowSeconds, onStop, peakKib, runToEnd, takeTurns } from './figures.mjs';
import { PipedClient } from './piped_client.mjs';

const program = process.env.QUORV_PROGRAM;
const frontendDir = process.env.QUORV_FRONTEND_DIR ?? new URL('../../frontend', import.meta.url).pathname;
const rows = Number(process.env.BENCH_ROWS ?? 1_000_000);
const runs = Number(process.env.BENCH_RUNS ?? 3);
const engines = (process.env.BENCH_QUERY_ENGINES ?? 'postgres mariadb').split(/\s+/).filter(Boolean);
const MARKER = 'quorv-bench-end';
const MARKER_LINE = new RegExp(`(^|\\n)${MARKER}\\n`);
const WebSocket = requireFrom(frontendDir)('ws');

if (!program) {
  console.error('QUORV_PROGRAM names the quorv executable');
  process.exit(2);
}

// Each engine: its server, the tab's connection record, the statement, and its client on a pipe.
const ENGINES = {
  postgres: {
    tag: 'pg',
    database: 'postgres',
    sql: 'SELECT g, t, f, n FROM bench_rows',
    start: async () => {
      const s = await startPostgres('Qu0rv-pg-bench!');
      s.sql(
        `CREATE TABLE bench_rows AS SELECT g, g::text AS t, g * 2.5 AS f, now() AS n FROM generate_series(1, ${rows}) g`
      );
      s.sql('VACUUM ANALYZE bench_rows');
      return s;
    },
    record: (s, id) => ({
      id,
      name: 'PG',
      engine: 'postgres',
      host: '127.0.0.1',
      port: s.port,
      username: s.user,
      password: s.password,
      tls: 'disable'
    }),
    client: (s) =>
      new PipedClient(
        [
          '/usr/bin/psql',
          '-X',
          '-A',
          '-t',
          '-q',
          '-h',
          '127.0.0.1',
          '-p',
          String(s.port),
          '-U',
          s.user,
          '-d',
          'postgres'
        ],
        { PATH: '/usr/bin:/bin', LC_ALL: 'C', PGPASSWORD: s.password, PGSSLMODE: 'disable' },
        `\\echo ${MARKER}`,
        MARKER_LINE
      )
  },
  mariadb: {
    tag: 'm',
    database: 'qt',
    sql: 'SELECT g, t, f, n FROM qt.bench_rows',
    start: async () => {
      const s = await startMariadb('mysql', 'Qu0rv-my-bench!');
      s.sql('CREATE DATABASE IF NOT EXISTS qt');
      s.sql(
        'CREATE TABLE qt.bench_rows ENGINE=InnoDB AS SELECT seq AS g, CAST(seq AS CHAR) AS t, seq * 2.5 AS f, ' +
          `NOW() AS n FROM qt.seq_1_to_${rows}`
      );
      return s;
    },
    record: (s, id) => ({
      id,
      name: 'Maria',
      engine: 'mariadb',
      host: '127.0.0.1',
      port: s.port,
      username: s.user,
      password: s.password,
      tls: 'disable'
    }),
    client: (s) =>
      new PipedClient(
        [
          '/usr/bin/mariadb',
          '--no-defaults',
          '--batch',
          '--quick',
          '--unbuffered',
          '--skip-column-names',
          '--skip-ssl',
          '-h127.0.0.1',
          `-P${s.port}`,
          `-u${s.user}`,
          'qt'
        ],
        { PATH: '/usr/bin:/bin', LC_ALL: 'C', MYSQL_PWD: s.password },
        `SELECT '${MARKER}';`,
        MARKER_LINE
      )
  }
};

// What is running, each with the way to stop it (again harmless), for the end and for a signal.
const running = new Set();

// A back end with one page whose tab is connected to the server; the size of the last text frame
// it received is kept (the reply's size on the wire).
async function tabOn(engine, server, work) {
  const quorv = await startHeadless(program, headlessProfile(work));
  running.add(() => stopChild(quorv.child));
  const page = await openPage(WebSocket, quorv.address, quorv.port);
  const tab = { quorv, page, lastFrameBytes: 0 };
  // The Databases page is off until the user turns it on in Settings → DevOps.
  await deadline(page.invoke('devops_set_enabled', { tool: 'databases', enabled: true }), 60_000, 'devops_set_enabled');
  page.socket.on('message', (data, isBinary) => {
    if (!isBinary) tab.lastFrameBytes = data.length;
  });
  try {
    await deadline(
      page.invoke('db_connect', { id: engine.tag, connection: engine.record(server, engine.tag) }),
      60_000,
      'db_connect'
    );
  } catch (error) {
    await stopChild(quorv.child);
    throw error;
  }
  return tab;
}

async function execute(tab, engine, maxRows) {
  const start = nowSeconds();
  const value = await deadline(
    tab.page.invoke('db_execute', {
      id: engine.tag,
      database: engine.database,
      owner: 'tab',
      script: engine.sql,
      confirmed: false,
      maxRows
    }),
    600_000,
    'db_execute'
  );
  const took = nowSeconds() - start;
  const result = value?.results?.[0];
  if (!result || !Array.isArray(result.rows))
    throw new Error(`db_execute answered no rows: ${JSON.stringify(value).slice(0, 300)}`);
  tab.last = { rows: result.rows.length, truncated: Boolean(result.truncated), bytes: tab.lastFrameBytes };
  return took;
}

const spreadLine = (tag, what, r) =>
  console.log(
    `${tag} ${what} spread: ours ${low(r.ours).toFixed(3)}-${high(r.ours).toFixed(3)} s, client ` +
      `${low(r.theirs).toFixed(3)}-${high(r.theirs).toFixed(3)} s, ratio ${low(r.ratios).toFixed(2)}-${high(r.ratios).toFixed(2)}`
  );

async function firstRows(engine, server, work) {
  const tab = await tabOn(engine, server, work);
  const client = engine.client(server);
  running.add(() => client.stop());
  try {
    await client.start();
    const r = await takeTurns(
      runs,
      () => execute(tab, engine, 1000),
      () => client.run(`${engine.sql} LIMIT 1000;`),
      (run, ours, theirs) => {
        if (tab.last.rows !== 1000) throw new Error(`the first rows' reply held ${tab.last.rows} rows`);
        console.log(
          `${engine.tag} first 1000 of ${rows} rows, run ${run}: ours ${ours.toFixed(6)} s, client (a pipe, logged in) ` +
            `with LIMIT 1000 ${theirs.toFixed(6)} s`
        );
      }
    );
    console.log(
      `${engine.tag} first rows median: ours ${median(r.ours).toFixed(6)} s, client ${median(r.theirs).toFixed(6)} s, ` +
        `ratio client / ours (goal >= 0.5): ${(median(r.theirs) / median(r.ours)).toFixed(2)}`
    );
    spreadLine(engine.tag, 'first rows', r);
  } finally {
    await client.stop();
    await stopChild(tab.quorv.child);
  }
}

async function wholeResult(engine, server, work) {
  const tab = await tabOn(engine, server, work);
  const client = engine.client(server);
  running.add(() => client.stop());
  const before = peakKib(tab.quorv.child.pid);
  try {
    await client.start();
    const r = await takeTurns(
      runs,
      () => execute(tab, engine, rows),
      () => client.run(`${engine.sql};`),
      (run, ours, theirs) =>
        console.log(
          `${engine.tag} whole result, run ${run}: ours ${ours.toFixed(3)} s to the reply read by the page, client ` +
            `(a pipe, logged in) ${theirs.toFixed(3)} s`
        )
    );
    console.log(
      `${engine.tag} whole result median: ours ${median(r.ours).toFixed(3)} s, client ${median(r.theirs).toFixed(3)} s, ` +
        `ratio client / ours: ${(median(r.theirs) / median(r.ours)).toFixed(2)}`
    );
    spreadLine(engine.tag, 'whole result', r);
    console.log(
      `${engine.tag} reply: ${tab.last.bytes} bytes, ${tab.last.rows} of ${rows} rows` +
        `${tab.last.truncated ? ', truncated at the byte cap' : ''}; peak RSS ${peakKib(tab.quorv.child.pid)} KiB ` +
        `(the back end), ${before} KiB before the first run`
    );
  } finally {
    await client.stop();
    await stopChild(tab.quorv.child);
  }
}

const work = mkdtempSync(join(tmpdir(), 'quorv-bench-query-page-'));
const cleanUp = onStop(async () => {
  for (const stop of [...running].reverse()) await stop().catch(() => {});
  if (existsSync(work)) rmSync(work, { recursive: true, force: true });
});
await runToEnd(
  async () => {
    const reason = dbServersSkipReason();
    if (reason) throw new Error(`cannot run: ${reason}`);
    console.log(`the query tab through the page's WebSocket, ${rows} rows, ${runs} runs (load ${load()})`);
    for (const name of engines) {
      const engine = ENGINES[name];
      if (!engine) throw new Error(`no such engine: ${name}`);
      const server = await engine.start();
      running.add(() => server.stop());
      try {
        await firstRows(engine, server, join(work, `${name}-first`));
        await wholeResult(engine, server, join(work, `${name}-whole`));
      } finally {
        await server.stop();
      }
    }
  },
  () => null,
  cleanUp
);
