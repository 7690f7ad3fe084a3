// The reference for bench_sync: the database's own JavaScript client (@libsql/hrana-client over
// HTTP) doing the same work as ours against the same server: N single-row inserts, then N point
// reads by key, one statement after another on one stream.
//   node sync_reference.mjs NODE_MODULES_DIR URL TOKEN N
// Prints one line: {"writes_per_s": W, "reads_per_s": R}
import { pathToFileURL } from "node:url";
import path from "node:path";

const [modules, url, token, countText] = process.argv.slice(2);
const n = Number(countText);
const hrana = await import(
  pathToFileURL(
    path.join(modules, "@libsql", "hrana-client", "lib-esm", "index.js"),
  ).href
);

const client = hrana.openHttp(url, token);
const stream = client.openStream();
await stream.run("DROP TABLE IF EXISTS kv_reference");
await stream.run(
  "CREATE TABLE kv_reference (k INTEGER PRIMARY KEY, v TEXT NOT NULL)",
);

let start = process.hrtime.bigint();
for (let i = 0; i < n; i++) {
  await stream.run([
    "INSERT INTO kv_reference (k, v) VALUES (?, ?)",
    [i, `value-${i}`],
  ]);
}
const writeSeconds = Number(process.hrtime.bigint() - start) / 1e9;

start = process.hrtime.bigint();
for (let i = 0; i < n; i++) {
  const row = await stream.queryRow([
    "SELECT v FROM kv_reference WHERE k = ?",
    [i],
  ]);
  if (row.row === undefined || row.row[0] !== `value-${i}`)
    throw new Error(`wrong row for ${i}`);
}
const readSeconds = Number(process.hrtime.bigint() - start) / 1e9;

stream.closeGracefully();
client.close();
console.log(
  JSON.stringify({
    writes_per_s: n / writeSeconds,
    reads_per_s: n / readSeconds,
  }),
);
