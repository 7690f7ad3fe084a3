// Reads configuration files with HashiCorp's own HCL parser (npm @cdktf/hcl2json, WebAssembly,
// installed in tests/peers/hcl2json) and prints one JSON object: each file name with what the
// parser made of it. Exits 1 when one fails.
// Usage: node hcl2json.mjs <the parser's folder> <file>...
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { basename, join } from "node:path";

const [peer, ...files] = process.argv.slice(2);
const require = createRequire(join(peer, "package.json"));
const { parse } = require("@cdktf/hcl2json");

const out = {};
try {
  for (const file of files)
    out[basename(file)] = await parse(
      basename(file),
      readFileSync(file, "utf8"),
    );
} catch (error) {
  process.stderr.write(String(error) + "\n");
  process.exit(1);
}
process.stdout.write(JSON.stringify(out));
