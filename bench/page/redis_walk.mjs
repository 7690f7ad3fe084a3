// The Redis key browser's own wire work done by a plain client, the reference of the key browser's
// benchmark: one TCP connection (TCP_NODELAY, as ours), then pages of `SCAN cursor MATCH * COUNT n`
// and, for every key of a page, `TYPE key` and `PTTL key` in one pipeline that also carries the next
// page's SCAN (what the back end sends for each `db_redis_scan` call), until the cursor is 0. Every
// reply is parsed (RESP2) and each page's keys kept with their type and time to live, as a client
// showing them would; nothing is printed.
import { connect } from 'node:net';

// RESP's request form of one command.
function command(args) {
  let out = `*${args.length}\r\n`;
  for (const a of args) out += `$${Buffer.byteLength(a)}\r\n${a}\r\n`;
  return out;
}

const CR = 13;

// Reads RESP2 replies off a socket: `next()` resolves with the next whole reply (strings as
// strings, integers as numbers, arrays as arrays, errors as Error objects).
class Replies {
  constructor(socket) {
    this.buffer = Buffer.alloc(0);
    this.at = 0;
    this.waiting = null;
    this.failed = null;
    socket.on('data', (chunk) => {
      this.buffer = this.at < this.buffer.length ? Buffer.concat([this.buffer.subarray(this.at), chunk]) : chunk;
      this.at = 0;
      this.wake();
    });
    socket.on('error', (e) => {
      this.failed = e;
      this.wake();
    });
    socket.on('close', () => {
      this.failed ??= new Error('the Redis connection closed');
      this.wake();
    });
  }

  wake() {
    const w = this.waiting;
    this.waiting = null;
    w?.();
  }

  // One reply from `this.at`, or undefined when the buffer does not hold it whole yet.
  parse() {
    const b = this.buffer;
    const line = b.indexOf(CR, this.at);
    if (line < 0 || line + 1 >= b.length) return undefined;
    const kind = b[this.at];
    const text = b.toString('latin1', this.at + 1, line);
    const after = line + 2;
    if (kind === 0x2b /* + */) {
      this.at = after;
      return text;
    }
    if (kind === 0x2d /* - */) {
      this.at = after;
      return new Error(text);
    }
    if (kind === 0x3a /* : */) {
      this.at = after;
      return Number(text);
    }
    if (kind === 0x24 /* $ */) {
      const n = Number(text);
      if (n < 0) {
        this.at = after;
        return null;
      }
      if (after + n + 2 > b.length) return undefined;
      this.at = after + n + 2;
      return b.toString('utf8', after, after + n);
    }
    if (kind === 0x2a /* * */) {
      const n = Number(text);
      const start = this.at;
      this.at = after;
      const items = [];
      for (let i = 0; i < n; i++) {
        const item = this.parse();
        if (item === undefined) {
          this.at = start;
          return undefined;
        }
        items.push(item);
      }
      return items;
    }
    throw new Error(`unexpected RESP reply kind ${kind}`);
  }

  async next() {
    for (;;) {
      const reply = this.parse();
      if (reply !== undefined) return reply;
      if (this.failed) throw this.failed;
      await new Promise((resolve) => (this.waiting = resolve));
    }
  }
}

/** Walks every key of the server at `port` as the key browser does, COUNT `count` a page; resolves
 * with the number of keys seen. */
export async function walkKeys(port, count) {
  const socket = connect({ host: '127.0.0.1', port, noDelay: true });
  await new Promise((resolve, reject) => {
    socket.once('connect', resolve);
    socket.once('error', reject);
  });
  try {
    const replies = new Replies(socket);
    const scan = (cursor) => command(['SCAN', cursor, 'MATCH', '*', 'COUNT', String(count)]);
    socket.write(scan('0'));
    let answer = await replies.next();
    let seen = 0;
    for (;;) {
      if (answer instanceof Error) throw answer;
      const [cursor, keys] = answer;
      const more = cursor !== '0';
      let out = '';
      for (const key of keys) out += command(['TYPE', key]) + command(['PTTL', key]);
      if (more) out += scan(cursor);
      if (out) socket.write(out);
      const page = [];
      for (const key of keys) {
        // Parsed in place while the buffer holds them; waited for only when it does not.
        let type = replies.parse();
        if (type === undefined) type = await replies.next();
        let ttl = replies.parse();
        if (ttl === undefined) ttl = await replies.next();
        if (type instanceof Error || ttl instanceof Error) throw type instanceof Error ? type : ttl;
        page.push({ key, type, ttl });
      }
      seen += page.length;
      if (!more) return seen;
      answer = await replies.next();
    }
  } finally {
    socket.destroy();
  }
}
