// Transfer throughput through the page (not run by CI): a file of BENCH_MIB MiB downloaded and
// uploaded through the explorer's commands as the page sends them, on a page of `quorv --headless`
// (its cookie, its /ipc WebSocket, invoke and reply frames, the terminal's output acknowledged):
// `sftp_download` and `sftp_upload`, each until its "transfer-complete-<id>" event has reached the
// page. Against OpenSSH doing the same work on the same sshd (one cipher for all) in the same run:
// an `sftp` session fed by a pipe (`get` and `put`, each followed by a `pwd` whose answer marks the
// end), `ssh h base64 f | base64 -d > f` and `base64 f | ssh h 'base64 -d > f'`, the wire alone
// (`ssh h base64 f > /dev/null`, `base64 f | ssh h 'cat > /dev/null'`), and scp, all over
// an open ControlMaster. Every side is logged in before the clock: our connection (`ssh_connect`,
// and the explorer's listing of the home folder, which opens its SFTP session), the sftp session
// and the master. Ours and the references take turns at going first. Prints each run, the median
// ratios with each run's spread, and the back end's peak resident memory.
//   QUORV_PROGRAM=build/default/src/app/quorv node bench/page/sftp.mjs   (as root: a throw-away
//   login user)
// Knobs: BENCH_MIB (1024), BENCH_RUNS (3), BENCH_CIPHER (aes256-gcm@openssh.com: the page's connection
// offers no AES-128, and the cipher is pinned on the server for every side), BENCH_WAYS (down,up),
// BENCH_SIDES (every side; some of ours, base64, wire, sftp, scp for a profile, printing no ratios).
import { execFileSync, spawn } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  connectTerminal,
  headlessProfile,
  openPage,
  requireFrom,
  sleep,
  startHeadless,
  stopChild
} from '../terminal/page_client.mjs';
import { startSshd, stopSshd } from '../terminal/sshd.mjs';
import { deadline, high, load, low, median, nowSeconds, onStop, peakKib, runToEnd } from './figures.mjs';
import { PipedClient } from './piped_client.mjs';

const program = process.env.QUORV_PROGRAM;
const frontendDir = process.env.QUORV_FRONTEND_DIR ?? new URL('../../frontend', import.meta.url).pathname;
const mib = Number(process.env.BENCH_MIB ?? 1024);
const runs = Number(process.env.BENCH_RUNS ?? 3);
const cipher = process.env.BENCH_CIPHER ?? 'aes256-gcm@openssh.com';
// Which ways are measured: "down,up" (both), "down" or "up".
const ways = (process.env.BENCH_WAYS ?? 'down,up').split(',').filter((w) => w === 'down' || w === 'up');
const TRANSFER_MS = 600_000;

if (!program) {
  console.error('QUORV_PROGRAM names the quorv executable');
  process.exit(2);
}

const sh = (command) =>
  new Promise((resolve, reject) => {
    const start = nowSeconds();
    const child = spawn('/bin/sh', ['-c', command], { stdio: ['ignore', 'ignore', 'pipe'] });
    let err = '';
    child.stderr.on('data', (c) => (err = (err + c).slice(-2000)));
    const timer = setTimeout(() => child.kill('SIGKILL'), TRANSFER_MS);
    child.on('exit', (code) => {
      clearTimeout(timer);
      if (code === 0) resolve(nowSeconds() - start);
      else reject(new Error(`${command} failed (${code}): ${err.trim()}`));
    });
  });
const quote = (text) => `'${text.replaceAll("'", "'\\''")}'`;

// The explorer's transfers on the page: each command answers its transfer's id, and the transfer
// has ended at its completion event. The events are caught whatever their id, so that one sent
// before the reply is not missed.
class Explorer {
  constructor(page, connectionId) {
    this.page = page;
    this.connectionId = connectionId;
    this.ended = new Map();
    this.waiting = new Map();
    page.on('*', (event, payload) => {
      const found = /^transfer-(complete|error)-(.+)$/.exec(event);
      if (!found) return;
      const outcome = found[1] === 'complete' ? null : String(payload ?? 'the transfer failed');
      const waiter = this.waiting.get(found[2]);
      if (waiter) waiter(outcome);
      else this.ended.set(found[2], outcome);
    });
  }

  async transfer(command, args) {
    const start = nowSeconds();
    const id = String(
      await deadline(this.page.invoke(command, { connectionId: this.connectionId, ...args }), 60_000, command)
    );
    const outcome = await deadline(
      new Promise((resolve) => {
        if (this.ended.has(id)) resolve(this.ended.get(id));
        else this.waiting.set(id, resolve);
      }),
      TRANSFER_MS,
      `${command}'s completion event`
    );
    this.waiting.delete(id);
    this.ended.delete(id);
    if (outcome !== null) throw new Error(`${command}: ${outcome}`);
    return nowSeconds() - start;
  }
}

function homeOf(user) {
  return execFileSync('getent', ['passwd', user], { encoding: 'utf8' }).split(':')[5];
}

const work = mkdtempSync(join(tmpdir(), 'quorv-bench-sftp-page-'));
let sshd = null;
let quorv = null;
let master = null;
let sftp = null;
const cleanUp = onStop(async () => {
  if (quorv) await stopChild(quorv.child);
  if (sftp) await sftp.stop();
  if (master) await stopChild(master);
  if (sshd) {
    try {
      for (const f of ['bench-sftp.bin', 'bench-sftp-up.bin']) rmSync(join(homeOf(sshd.user), f), { force: true });
    } catch {
      // the user is gone already
    }
    await stopSshd(sshd);
  }
  rmSync(work, { recursive: true, force: true });
});
await runToEnd(
  async () => {
    console.log(`SFTP transfers through the page's WebSocket, ${mib} MiB, ${runs} runs, ${cipher} (load ${load()})`);
    // The login user reads its authorized keys in here.
    chmodSync(work, 0o755);
    mkdirSync(join(work, 'sshd'));
    sshd = await startSshd(join(work, 'sshd'), cipher, ['Subsystem sftp /usr/lib/openssh/sftp-server']);
    const home = homeOf(sshd.user);
    const remote = join(home, 'bench-sftp.bin');
    const remoteUp = join(home, 'bench-sftp-up.bin');
    const local = join(work, 'source.bin');
    const localDown = join(work, 'down.bin');
    execFileSync('/bin/sh', [
      '-c',
      `head -c ${mib}M /dev/urandom > ${quote(local)} && cp ${quote(local)} ${quote(remote)} && ` +
        `chown ${sshd.user} ${quote(remote)}`
    ]);
    const bytes = statSync(local).size;

    // OpenSSH's master connection; ssh and scp ride on it, logged in before their clocks.
    const control = join(work, 'control');
    master = spawn('ssh', ['-F', sshd.config, '-M', '-N', '-S', control, 'bench'], { stdio: 'ignore' });
    for (let i = 0; i < 600 && !existsSync(control); i++) await sleep(50);
    if (!existsSync(control)) throw new Error('the ControlMaster connection did not come up within 30 s');
    const onMaster = `-F ${quote(sshd.config)} -o ControlPath=${quote(control)} -o ControlMaster=no`;
    sftp = new PipedClient(
      ['sftp', '-F', sshd.config, '-q', 'bench'],
      process.env,
      'pwd',
      /Remote working directory: [^\n]*\n/
    );
    await sftp.start();

    quorv = await startHeadless(program, headlessProfile(join(work, 'quorv')));
    const page = await openPage(requireFrom(frontendDir)('ws'), quorv.address, quorv.port);
    const connected = connectTerminal(page, {
      id: 'bench-sftp',
      host: '127.0.0.1',
      port: sshd.port,
      username: sshd.user,
      authMethod: 'key',
      keyPath: sshd.clientKey,
      cols: 120,
      rows: 40
    });
    await deadline(connected, 60_000, 'ssh_connect');
    await deadline(page.invoke('sftp_list_dir', { connectionId: 'bench-sftp', path: home }), 60_000, 'sftp_list_dir');
    const explorer = new Explorer(page, 'bench-sftp');

    const sides = {
      down: {
        ours: () => explorer.transfer('sftp_download', { remotePath: remote, localPath: localDown }),
        base64: () => sh(`ssh ${onMaster} bench base64 ${quote(remote)} | base64 -d > ${quote(localDown)}`),
        // The transport's own bound: the host's base64 read over the same wire, decoded by no one.
        wire: () => sh(`ssh ${onMaster} bench base64 ${quote(remote)} > /dev/null`),
        sftp: () => sftp.run(`get ${remote} ${localDown}`, TRANSFER_MS),
        scp: () => sh(`scp -q ${onMaster} bench:${quote(remote)} ${quote(localDown)}`)
      },
      up: {
        // The file is there from the run before: the user's answer to that question is "replace".
        ours: () => explorer.transfer('sftp_upload', { localPath: local, remotePath: remoteUp, onExists: 'replace' }),
        base64: () => sh(`base64 ${quote(local)} | ssh ${onMaster} bench ${quote(`base64 -d > ${quote(remoteUp)}`)}`),
        wire: () => sh(`base64 ${quote(local)} | ssh ${onMaster} bench 'cat > /dev/null'`),
        sftp: () => sftp.run(`put ${local} ${remoteUp}`, TRANSFER_MS),
        scp: () => sh(`scp -q ${onMaster} ${quote(local)} bench:${quote(remoteUp)}`)
      }
    };
    // BENCH_SIDES picks some of them (for a profile of one side); the ratios need ours and each.
    const picked = (process.env.BENCH_SIDES ?? '').split(',').filter(Boolean);
    const order = ['ours', 'base64', 'wire', 'sftp', 'scp'].filter((side) => !picked.length || picked.includes(side));
    const seconds = { down: {}, up: {} };
    for (const way of ['down', 'up']) for (const side of order) seconds[way][side] = [];
    for (let run = 0; run < runs; run++) {
      // Each run starts with another side: ours goes first, last, and between the references.
      const turn = [...order.slice(run % order.length), ...order.slice(0, run % order.length)];
      for (const way of ways) {
        for (const side of turn) {
          seconds[way][side].push(await sides[way][side]());
          if (way === 'down' && side !== 'wire' && statSync(localDown).size !== bytes)
            throw new Error(`the ${side} download is not ${bytes} bytes`);
          rmSync(localDown, { force: true });
        }
      }
      const line = (way, name) => {
        if (!ways.includes(way)) return '';
        const t = (side) => (seconds[way][side]?.[run] ?? NaN).toFixed(2);
        const wire = way === 'down' ? 'ssh base64 >/dev/null' : 'base64 | ssh cat >/dev/null';
        return `${name} ${t('ours')}s (ssh base64 ${t('base64')}s, ${wire} ${t('wire')}s, sftp ${t('sftp')}s, scp ${t('scp')}s)  `;
      };
      console.log(`run ${run + 1} (load ${load()}): ${line('down', 'download')}${line('up', 'upload')}`.trimEnd());
    }
    for (const [way, name, verb] of [
      ['down', 'download', 'get'],
      ['up', 'upload', 'put']
    ].filter(([way]) => ways.includes(way) && !picked.length)) {
      const s = seconds[way];
      const m = median(s.ours);
      const ratio = (side) => (median(s[side]) / m).toFixed(2);
      const spread = (side) => {
        const per = s[side].map((t, i) => t / s.ours[i]);
        return `${low(per).toFixed(2)}-${high(per).toFixed(2)}`;
      };
      console.log(
        `${`${name}:`.padEnd(10)}${(bytes / m / 1048576).toFixed(1)} MiB/s, ratio to ssh base64 ${ratio('base64')}, ` +
          `to the wire alone ${ratio('wire')}, ` +
          `to sftp ${verb} ${ratio('sftp')}, to scp ${ratio('scp')}`
      );
      console.log(
        `${name} runs: ours ${low(s.ours).toFixed(2)}-${high(s.ours).toFixed(2)} s (median ${m.toFixed(2)}); ratios to ` +
          `ssh base64 ${spread('base64')}, to the wire alone ${spread('wire')}, to sftp ${verb} ${spread('sftp')}, ` +
          `to scp ${spread('scp')}`
      );
    }
    console.log(`the back end's peak resident memory: ${(peakKib(quorv.child.pid) / 1024).toFixed(1)} MiB`);
    return page;
  },
  () => quorv,
  cleanUp
);
