// Raw DEFLATE (no zlib or gzip wrapper) through the web engine's compression streams.

/** Compressed form of `data`. */
export async function deflateRaw(data: Uint8Array): Promise<Uint8Array> {
	const stream = new Blob([data as BlobPart]).stream().pipeThrough(new CompressionStream('deflate-raw'));
	return new Uint8Array(await new Response(stream).arrayBuffer());
}

/** The stream inflated past the caller's limit. */
export class InflateLimitError extends Error {
	constructor(limit: number) {
		super(`Inflated past ${limit} bytes`);
	}
}

/**
 * The inflated form of `data`; fails when the stream is damaged or inflates past `limit` bytes
 * (reading stops there, so a small code cannot make the page allocate much).
 */
export async function inflateRaw(data: Uint8Array, limit: number): Promise<Uint8Array> {
	const stream = new Blob([data as BlobPart]).stream().pipeThrough(new DecompressionStream('deflate-raw'));
	const reader = stream.getReader();
	const parts: Uint8Array[] = [];
	let total = 0;
	for (;;) {
		const { done, value } = await reader.read();
		if (done) break;
		total += value.length;
		if (total > limit) {
			await reader.cancel().catch(() => {});
			throw new InflateLimitError(limit);
		}
		parts.push(value);
	}
	const out = new Uint8Array(total);
	let at = 0;
	for (const part of parts) {
		out.set(part, at);
		at += part.length;
	}
	return out;
}
