// The MCP agent tests' handling of the program they start: its first output line matching a
// pattern (the endpoint's address, say), and its end.
import { createInterface } from 'node:readline';

/** The first line of `child`'s output matching `pattern`; fails after `ms` or when it ends. */
export function firstLine(child, pattern, what, ms = 60_000) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${what}: nothing within ${ms / 1000} s`)), ms);
    createInterface({ input: child.stdout }).on('line', (line) => {
      if (pattern.test(line.trim())) {
        clearTimeout(timer);
        resolve(line.trim());
      }
    });
    child.on('exit', (code) => reject(new Error(`${what} ended with ${code}`)));
  });
}

/** Ends `child` (SIGTERM) and resolves once it has. */
export function stop(child) {
  if (!child || child.exitCode !== null) return Promise.resolve();
  const ended = new Promise((r) => child.once('exit', r));
  child.kill('SIGTERM');
  return ended;
}
