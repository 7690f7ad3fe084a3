// Makes the identity of a fresh profile (the first-run screen's work) with `quorv --headless`, so
// that the next start of the window shows the lock screen. The profile is the environment's
// (HOME and the XDG folders). usage: node make_identity.mjs PROGRAM FRONTEND_DIR PASSWORD
import { openPage, requireFrom, startHeadless, stopChild } from '../terminal/page_client.mjs';

const [program, frontendDir, password] = process.argv.slice(2);
const WebSocket = requireFrom(frontendDir)('ws');
const quorv = await startHeadless(program, { ...process.env, DISPLAY: '', WAYLAND_DISPLAY: '' });
const page = await openPage(WebSocket, quorv.address, quorv.port);
await page.invoke('vault_init_identity', { password });
page.close();
await stopChild(quorv.child);
