// The flood benchmark's throw-away OpenSSH server on 127.0.0.1: its own host key, one client key,
// key logins only. Run as root, it logs in a throw-away user of its own (named after this process,
// so that other benchmarks' users come and go without touching it), removed again by stop(); run as
// anyone else, sshd runs as that user, who logs in as themselves.
import { execFileSync } from 'node:child_process';
import { chmodSync, copyFileSync } from 'node:fs';
import { userInfo } from 'node:os';
import { join } from 'node:path';
import { freePort, makeKey, runSshd } from '../../frontend/e2e/sshd.mjs';

export async function startFloodSshd(dir) {
  const root = process.getuid() === 0;
  const user = root ? `qflood${process.pid % 100000}` : userInfo().username;
  // '*': no password, yet not a locked account (which sshd refuses without PAM).
  if (root) execFileSync('useradd', ['-m', '-p', '*', '-s', '/bin/bash', user]);
  chmodSync(dir, 0o755);
  const hostKey = makeKey(dir, 'host_key');
  const clientKey = makeKey(dir, 'client_key').path;
  const authorizedKeys = join(dir, 'authorized_keys');
  copyFileSync(`${clientKey}.pub`, authorizedKeys);
  chmodSync(authorizedKeys, 0o644);
  const port = await freePort();
  const sshd = runSshd({
    dir,
    port,
    hostKey: hostKey.path,
    authorizedKeys,
    user,
    settings: [
      'UsePAM no',
      'PasswordAuthentication no',
      'KbdInteractiveAuthentication no',
      'AuthenticationMethods publickey',
      'PrintMotd no',
      'PrintLastLog no',
      'LogLevel ERROR'
    ]
  });
  await sshd.start();
  return {
    port,
    user,
    clientKey,
    async stop() {
      await sshd.halt();
      if (!root) return;
      // userdel refuses while a process of the user is left; its sessions end with the program.
      for (let i = 0; i < 50; i++) {
        try {
          execFileSync('userdel', ['-r', user], { stdio: 'ignore' });
          return;
        } catch {
          await new Promise((r) => setTimeout(r, 100));
        }
      }
      console.error(`the user ${user} could not be removed (processes left?): userdel -r ${user}`);
    }
  };
}
