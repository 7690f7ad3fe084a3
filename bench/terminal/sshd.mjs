// A throw-away OpenSSH server on 127.0.0.1 for the terminal benchmarks: its own host key, one
// client key, key logins only, one cipher (so that every client of the run uses the same one),
// and OpenSSH's client configuration for it. Run as root, it logs in a throw-away user with a fresh
// home (removed by stopSshd), so that no one's shell start-up files (a slow ~/.bashrc) weigh on
// OpenSSH's figures; run as anyone else, sshd runs as that user, who logs in as themselves.
import { execFileSync } from 'node:child_process';
import { chmodSync, writeFileSync } from 'node:fs';
import { userInfo } from 'node:os';
import { join } from 'node:path';
import { freePort, makeKey, runSshd } from '../../frontend/e2e/sshd.mjs';

const BENCH_USER = 'quorvbench';

function userExists(name) {
  try {
    execFileSync('id', ['-u', name], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
}

// `more`: further sshd_config lines (the SFTP benchmark's subsystem).
export async function startSshd(dir, cipher, more = []) {
  const root = process.getuid() === 0;
  let createdUser = false;
  if (root && !userExists(BENCH_USER)) {
    // '*': no password, yet not a locked account (which sshd refuses without PAM).
    execFileSync('useradd', ['-m', '-p', '*', '-s', '/bin/bash', BENCH_USER]);
    createdUser = true;
  }
  const user = root ? BENCH_USER : userInfo().username;
  // The logged-in user reads the authorized keys and the files the benchmarks print.
  chmodSync(dir, 0o755);
  const hostKey = makeKey(dir, 'host_key');
  const clientKey = makeKey(dir, 'client_key').path;
  const authorizedKeys = join(dir, 'authorized_keys');
  execFileSync('cp', [`${clientKey}.pub`, authorizedKeys]);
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
      `Ciphers ${cipher}`,
      'Compression no',
      'PrintMotd no',
      'PrintLastLog no',
      'LogLevel ERROR',
      ...more
    ]
  });
  await sshd.start();

  const knownHosts = join(dir, 'known_hosts');
  const hostLine = hostKey.publicLine.split(' ').slice(0, 2).join(' ');
  writeFileSync(knownHosts, `[127.0.0.1]:${port} ${hostLine}\n`);
  const config = join(dir, 'ssh_config');
  writeFileSync(
    config,
    [
      'Host bench',
      '  HostName 127.0.0.1',
      `  Port ${port}`,
      `  User ${user}`,
      `  IdentityFile ${clientKey}`,
      '  IdentitiesOnly yes',
      '  BatchMode yes',
      `  UserKnownHostsFile ${knownHosts}`,
      '  GlobalKnownHostsFile /dev/null',
      '  StrictHostKeyChecking yes',
      `  Ciphers ${cipher}`,
      '  Compression no',
      '  ControlPath none',
      ''
    ].join('\n')
  );
  return { sshd, port, user, createdUser, clientKey, config, cipher, log: sshd.log };
}

// Ends sshd, its sessions' processes and the throw-away user this run created.
export async function stopSshd(sshd) {
  await sshd.sshd.halt();
  if (!sshd.createdUser) return;
  // Its sessions end with the clients, which have stopped by now; userdel refuses while any
  // process of the user is left, so it is tried for a while.
  for (let i = 0; i < 50; i++) {
    try {
      execFileSync('userdel', ['-r', sshd.user], { stdio: 'ignore' });
      return;
    } catch {
      await new Promise((r) => setTimeout(r, 100));
    }
  }
  console.error(`the user ${sshd.user} could not be removed (processes left?): userdel -r ${sshd.user}`);
}
