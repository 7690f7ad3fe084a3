// A command-line client reading its commands from a pipe (psql, mariadb, sftp): started and logged
// in before any clock (its first marker has come back), then each command is written followed by
// the client's way of printing a marker, and the command has ended when the marker comes back on its
// standard output. What it prints is counted and dropped; only a short tail is kept to find the
// marker. Every wait has a deadline.
import { spawn } from 'node:child_process';
import { nowSeconds } from './figures.mjs';

const TAIL = 4096;

export class PipedClient {
  /** `markerCommand`: the line that makes the client print `marker`; `marker`: a RegExp matched
   * against the end of what it printed. */
  constructor(argv, env, markerCommand, marker) {
    this.markerCommand = markerCommand;
    this.marker = marker;
    this.tail = '';
    this.bytes = 0;
    this.waiter = null;
    this.ended = null;
    this.child = spawn(argv[0], argv.slice(1), { env, stdio: ['pipe', 'pipe', 'pipe'] });
    this.stderr = '';
    this.child.stderr.on('data', (chunk) => {
      this.stderr = (this.stderr + chunk).slice(-TAIL);
    });
    this.child.stdout.on('data', (chunk) => {
      this.bytes += chunk.length;
      this.tail = (this.tail + chunk.toString('latin1')).slice(-TAIL);
      if (this.waiter && this.marker.test(this.tail)) {
        this.tail = '';
        const done = this.waiter;
        this.waiter = null;
        done.resolve();
      }
    });
    this.child.on('exit', (code, signal) => {
      this.ended = `${argv[0]} ended (${code ?? signal}): ${this.stderr.trim().slice(-300)}`;
      this.waiter?.reject(new Error(this.ended));
      this.waiter = null;
    });
    this.child.stdin.on('error', () => {});
  }

  /** Logs in: resolves once the first marker came back. */
  start(limitMs = 60_000) {
    return this.run('', limitMs);
  }

  /** Runs one command (none: only the marker); resolves with the seconds until its marker. */
  run(command, limitMs = 600_000) {
    if (this.ended) return Promise.reject(new Error(this.ended));
    return new Promise((resolve, reject) => {
      const start = nowSeconds();
      const timer = setTimeout(() => {
        this.waiter = null;
        reject(new Error(`${this.child.spawnfile} did not answer within ${limitMs / 1000} s`));
      }, limitMs);
      this.waiter = {
        resolve: () => {
          clearTimeout(timer);
          resolve(nowSeconds() - start);
        },
        reject: (e) => {
          clearTimeout(timer);
          reject(e);
        }
      };
      this.child.stdin.write((command ? `${command}\n` : '') + `${this.markerCommand}\n`);
    });
  }

  /** Ends the client: its input closes, then SIGKILL after 2 s. */
  stop() {
    return new Promise((resolve) => {
      if (this.child.exitCode !== null || this.child.signalCode !== null) return resolve();
      this.child.once('exit', () => resolve());
      this.child.stdin.end();
      setTimeout(() => this.child.kill('SIGKILL'), 2_000).unref();
    });
  }
}
