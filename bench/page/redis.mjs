// The Redis key browser through the page (not run by CI): a page of `quorv --headless` (its
// cookie, its /ipc WebSocket, invoke and reply frames) walks BENCH_KEYS keys as the Redis tab does,
// `db_redis_scan` pages of COUNT 500, each from the cursor the last one answered, until the cursor
// is "0", every reply read as the page reads it; against a plain client doing the same wire work
// on the same server in the same run (./redis_walk.mjs: SCAN COUNT 500 and each page's TYPE and
// PTTL pipeline, which carries the next SCAN, as the back end sends them). Both connect inside the
// clock: ours is `db_connect` and then the walk, the client's its TCP connection and then the walk.
// The two take turns at going first. Prints each run, the medians with the runs' spread and the
// ratio client / ours (goal at least 1.0). `redis-cli --scan` (COUNT 10, no TYPE or PTTL: another
// walk) is timed once beside them for the record, without a goal.
//   QUORV_PROGRAM=build/default/src/app/quorv node bench/page/redis.mjs
// Knobs: BENCH_KEYS (100000), BENCH_RUNS (3).
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { freePort } from '../../frontend/e2e/sshd.mjs';
import { headlessProfile, openPage, requireFrom, startHeadless, stopChild } from '../terminal/page_client.mjs';
import { walkKeys } from './redis_walk.mjs';
import { deadline, high, load, low, median, nowSeconds, onStop, runToEnd, takeTurns, withSpread } from './figures.mjs';

const program = process.env.QUORV_PROGRAM;
const frontendDir = process.env.QUORV_FRONTEND_DIR ?? new URL('../../frontend', import.meta.url).pathname;
const keys = Number(process.env.BENCH_KEYS ?? 100_000);
const runs = Number(process.env.BENCH_RUNS ?? 3);
// The COUNT the Redis tab asks each page with.
const PAGE_COUNT = 500;
const ENV = { PATH: '/usr/bin:/bin', LC_ALL: 'C' };

if (!program) {
  console.error('QUORV_PROGRAM names the quorv executable');
  process.exit(2);
}

async function startRedis(dir) {
  const port = await freePort();
  const child = spawn(
    '/usr/bin/redis-server',
    [
      '--port',
      String(port),
      '--bind',
      '127.0.0.1',
      '--dir',
      dir,
      '--save',
      '',
      '--appendonly',
      'no',
      '--enable-debug-command',
      'yes',
      '--logfile',
      join(dir, 'redis.log')
    ],
    { env: ENV, stdio: 'ignore' }
  );
  for (let i = 0; i < 300; i++) {
    try {
      if (
        execFileSync('/usr/bin/redis-cli', ['-p', String(port), 'PING'], {
          env: ENV,
          encoding: 'utf8',
          stdio: ['ignore', 'pipe', 'ignore']
        }).trim() === 'PONG'
      )
        return { child, port };
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  child.kill('SIGKILL');
  throw new Error('redis-server did not answer PING within 15 s');
}

function redisCliScan(port) {
  return new Promise((resolve, reject) => {
    const start = nowSeconds();
    const child = spawn('/usr/bin/redis-cli', ['-h', '127.0.0.1', '-p', String(port), '--scan'], {
      env: ENV,
      stdio: ['ignore', 'ignore', 'ignore']
    });
    const timer = setTimeout(() => child.kill('SIGKILL'), 600_000);
    child.on('exit', (code) => {
      clearTimeout(timer);
      const took = nowSeconds() - start;
      if (code === 0) resolve(took);
      else reject(new Error(`redis-cli --scan failed (${code})`));
    });
  });
}

async function sameWork(port) {
  const start = nowSeconds();
  const seen = await deadline(walkKeys(port, PAGE_COUNT), 600_000, 'the same-work client');
  const took = nowSeconds() - start;
  if (seen < keys) throw new Error(`the same-work client saw ${seen} of ${keys} keys`);
  return took;
}

async function walk(page, id, port) {
  const start = nowSeconds();
  await deadline(
    page.invoke('db_connect', {
      id,
      connection: { id, name: 'Redis', engine: 'redis', host: '127.0.0.1', port, tls: 'disable' }
    }),
    60_000,
    'db_connect'
  );
  let cursor = '0';
  let seen = 0;
  let calls = 0;
  do {
    const answer = await deadline(
      page.invoke('db_redis_scan', { id, db: 0, pattern: '*', cursor, count: PAGE_COUNT }),
      60_000,
      'db_redis_scan'
    );
    cursor = String(answer.cursor);
    seen += answer.keys.length;
    calls++;
  } while (cursor !== '0');
  const took = nowSeconds() - start;
  if (seen < keys) throw new Error(`the walk saw ${seen} of ${keys} keys`);
  console.log(`  our walk: ${seen} keys in ${calls} calls`);
  await deadline(page.invoke('db_disconnect', { id }), 60_000, 'db_disconnect');
  return took;
}

const work = mkdtempSync(join(tmpdir(), 'quorv-bench-redis-page-'));
let redis = null;
let quorv = null;
const cleanUp = onStop(async () => {
  if (quorv) await stopChild(quorv.child);
  if (redis) await stopChild(redis.child);
  rmSync(work, { recursive: true, force: true });
});
await runToEnd(
  async () => {
    console.log(`Redis key browser through the page's WebSocket, ${keys} keys, ${runs} runs (load ${load()})`);
    redis = await startRedis(work);
    execFileSync('/usr/bin/redis-cli', ['-p', String(redis.port), 'DEBUG', 'POPULATE', String(keys)], { env: ENV });
    quorv = await startHeadless(program, headlessProfile(work));
    const page = await openPage(requireFrom(frontendDir)('ws'), quorv.address, quorv.port);
    // The Databases page is off until the user turns it on in Settings → DevOps.
    await deadline(
      page.invoke('devops_set_enabled', { tool: 'databases', enabled: true }),
      60_000,
      'devops_set_enabled'
    );
    const r = await takeTurns(
      runs,
      (run) => walk(page, `r${run}`, redis.port),
      () => sameWork(redis.port),
      (run, ours, theirs) =>
        console.log(
          `redis-page run ${run}: ours ${ours.toFixed(3)} s, same-work client ${theirs.toFixed(3)} s, ratio ${(theirs / ours).toFixed(2)}`
        )
    );
    const cli = await redisCliScan(redis.port);
    console.log(`redis-cli --scan (COUNT 10, no TYPE or PTTL; no goal): ${cli.toFixed(3)} s`);
    console.log(
      `Redis key browser through the page's WebSocket, ${keys} keys: median ours ${withSpread(r.ours)}, ` +
        `same-work client ${withSpread(r.theirs)}, ratio client / ours ${(median(r.theirs) / median(r.ours)).toFixed(2)} ` +
        `(runs ${low(r.ratios).toFixed(2)}-${high(r.ratios).toFixed(2)}; goal >= 1.0)`
    );
    console.log(
      `redis-page median: ours ${median(r.ours).toFixed(3)} s, same-work client ${median(r.theirs).toFixed(3)} s, ` +
        `ratio ${(median(r.theirs) / median(r.ours)).toFixed(2)}`
    );
    return page;
  },
  () => quorv,
  cleanUp
);
