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

/** The text of a tool call's first content block. */
export const textOf = (result) => result?.content?.[0]?.text ?? '';

/**
 * An agent's `send_input` to session `sessionId` once the screen is read (references and a rollback
 * given, so that what is destructive reaches the question too), waiting out the send rate when told
 * to. Resolves with `asked` (the approval shows) or the answer `r`, and the answer's promise.
 */
export function agentSender({ call, readScreen, approval, sessionId, sleep }) {
  return async function send(command) {
    for (;;) {
      await readScreen();
      const answer = call('send_input', {
        sessionId,
        command,
        rationale: 'look at the state of this host',
        references: ['the manual page'],
        rollback: 'nothing to undo'
      });
      const first = await Promise.race([
        answer.then((r) => ({ asked: false, r })),
        approval.waitFor({ timeout: 150000 }).then(() => ({ asked: true }))
      ]);
      if (!first.asked) {
        const wait = /^Too many commands too quickly\. Wait (\d+)s/.exec(textOf(first.r));
        if (wait) {
          await sleep((Number(wait[1]) + 1) * 1000);
          continue;
        }
      }
      return { ...first, answer };
    }
  };
}
