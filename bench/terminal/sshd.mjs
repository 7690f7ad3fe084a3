// A throw-away OpenSSH server on 127.0.0.1 for the terminal benchmarks: its own host key, one
// client key, key logins only, one cipher (so that every client of the run uses the same one),
// and OpenSSH's client configuration for it. Run as root, it logs in a throw-away user with a fresh
// home (removed by stopSshd), so that no one's shell start-up files (a slow ~/.bashrc) weigh on
// OpenSSH's figures; run as anyone else, sshd runs as that user, who logs in as themselves.
import { execFileSync, spawn } from 'node:child_process';
import { chmodSync, writeFileSync } from 'node:fs';
import { createServer, connect } from 'node:net';
import { userInfo } from 'node:os';
import { join } from 'node:path';

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

function listening(port) {
  return new Promise((resolve) => {
    const socket = connect(port, '127.0.0.1');
    socket.once('connect', () => {
      socket.destroy();
      resolve(true);
    });
    socket.once('error', () => resolve(false));
  });
}

const BENCH_USER = 'quorvbench';

function userExists(name) {
  try {
    execFileSync('id', ['-u', name], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
}

export async function startSshd(dir, cipher) {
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
  const hostKey = join(dir, 'host_key');
  const clientKey = join(dir, 'client_key');
  for (const key of [hostKey, clientKey])
    execFileSync('ssh-keygen', ['-q', '-t', 'ed25519', '-N', '', '-C', 'quorv-bench', '-f', key]);
  execFileSync('cp', [`${clientKey}.pub`, join(dir, 'authorized_keys')]);
  chmodSync(join(dir, 'authorized_keys'), 0o644);
  const port = await freePort();
  const lines = [
    'ListenAddress 127.0.0.1',
    `Port ${port}`,
    `HostKey ${hostKey}`,
    'PidFile none',
    `AuthorizedKeysFile ${join(dir, 'authorized_keys')}`,
    'StrictModes no',
    `AllowUsers ${user}`,
    'UsePAM no',
    'PasswordAuthentication no',
    'KbdInteractiveAuthentication no',
    'AuthenticationMethods publickey',
    `Ciphers ${cipher}`,
    'Compression no',
    'PrintMotd no',
    'PrintLastLog no',
    'LogLevel ERROR'
  ];
  writeFileSync(join(dir, 'sshd_config'), `${lines.join('\n')}\n`);
  const child = spawn('/usr/sbin/sshd', ['-D', '-e', '-f', join(dir, 'sshd_config')], {
    stdio: ['ignore', 'ignore', 'pipe']
  });
  let log = '';
  child.stderr.on('data', (d) => (log += d));
  for (let i = 0; i < 200 && !(await listening(port)); i++) await new Promise((r) => setTimeout(r, 25));
  if (!(await listening(port))) throw new Error(`sshd did not start: ${log}`);

  const knownHosts = join(dir, 'known_hosts');
  const hostLine = execFileSync('cat', [`${hostKey}.pub`]).toString().trim().split(' ').slice(0, 2).join(' ');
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
  return { child, port, user, createdUser, clientKey, config, cipher, log: () => log };
}

// Ends sshd, its sessions' processes and the throw-away user this run created.
export async function stopSshd(sshd) {
  await new Promise((resolve) => {
    if (sshd.child.exitCode !== null || sshd.child.signalCode !== null) return resolve();
    sshd.child.once('exit', resolve);
    sshd.child.kill('SIGTERM');
  });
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
