// Writes the small binary resources of static/: the 32x32 app icon and favicon (a rounded accent
// square with a ring and a prompt bar) and the notification chime. Run it again only to change them.
import { writeFileSync, mkdirSync } from 'node:fs';
import { deflateSync } from 'node:zlib';

const here = new URL('../static/', import.meta.url);

function crc32(buf) {
	let c,
		crc = 0xffffffff;
	for (const byte of buf) {
		c = (crc ^ byte) & 0xff;
		for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
		crc = (crc >>> 8) ^ c;
	}
	return (crc ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
	const len = Buffer.alloc(4);
	len.writeUInt32BE(data.length);
	const td = Buffer.concat([Buffer.from(type), data]);
	const crc = Buffer.alloc(4);
	crc.writeUInt32BE(crc32(td));
	return Buffer.concat([len, td, crc]);
}

function png(size, channels, pixel) {
	const rows = [];
	for (let y = 0; y < size; y++) {
		const row = Buffer.alloc(1 + size * channels);
		for (let x = 0; x < size; x++)
			pixel(x, y)
				.slice(0, channels)
				.forEach((v, i) => (row[1 + x * channels + i] = v));
		rows.push(row);
	}
	const ihdr = Buffer.alloc(13);
	ihdr.writeUInt32BE(size, 0);
	ihdr.writeUInt32BE(size, 4);
	ihdr[8] = 8;
	ihdr[9] = channels === 4 ? 6 : 2;
	return Buffer.concat([
		Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
		chunk('IHDR', ihdr),
		chunk('IDAT', deflateSync(Buffer.concat(rows))),
		chunk('IEND', Buffer.alloc(0))
	]);
}

function icon(x, y, background) {
	const size = 32,
		r = 7;
	const cx = Math.min(Math.max(x + 0.5, r), size - r),
		cy = Math.min(Math.max(y + 0.5, r), size - r);
	const inside = Math.hypot(x + 0.5 - cx, y + 0.5 - cy) <= r;
	if (!inside) return [...background, 0];
	const d = Math.hypot(x + 0.5 - 14, y + 0.5 - 14);
	const ring = d >= 5.5 && d <= 8.5;
	const tail = x >= 18 && x <= 24 && y >= 20 && y <= 22;
	return ring || tail ? [245, 245, 247, 255] : [10, 132, 255, 255];
}

mkdirSync(new URL('sounds/', here), { recursive: true });
writeFileSync(
	new URL('app-icon.png', here),
	png(32, 4, (x, y) => icon(x, y, [0, 0, 0]))
);
writeFileSync(
	new URL('favicon.png', here),
	png(32, 3, (x, y) => icon(x, y, [10, 10, 10]).slice(0, 3))
);

// Two soft sine tones with an exponential decay: mono, 22,050 Hz, 16-bit, about 1.06 s.
const rate = 22050,
	seconds = 1.06,
	samples = Math.round(rate * seconds);
const pcm = Buffer.alloc(samples * 2);
for (let i = 0; i < samples; i++) {
	const t = i / rate;
	const a = Math.exp(-t * 6) * Math.sin(2 * Math.PI * 880 * t);
	const b = t > 0.09 ? Math.exp(-(t - 0.09) * 5) * Math.sin(2 * Math.PI * 1318.5 * (t - 0.09)) : 0;
	const attack = Math.min(1, t / 0.005);
	pcm.writeInt16LE(Math.round(attack * 0.35 * (a + b) * 32767 * 0.7), i * 2);
}
const header = Buffer.alloc(44);
header.write('RIFF', 0);
header.writeUInt32LE(36 + pcm.length, 4);
header.write('WAVEfmt ', 8);
header.writeUInt32LE(16, 16);
header.writeUInt16LE(1, 20);
header.writeUInt16LE(1, 22);
header.writeUInt32LE(rate, 24);
header.writeUInt32LE(rate * 2, 28);
header.writeUInt16LE(2, 32);
header.writeUInt16LE(16, 34);
header.write('data', 36);
header.writeUInt32LE(pcm.length, 40);
writeFileSync(new URL('sounds/notification.wav', here), Buffer.concat([header, pcm]));
