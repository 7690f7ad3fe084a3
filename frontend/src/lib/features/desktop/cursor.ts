// The remote pointer's image as the canvas's CSS cursor.
import type { CursorRecord } from './frame-decoder';
import { clampHotSpot } from './geometry';

/** The CSS cursor for a pointer image: a PNG data URL with its hot spot, falling back to "auto". */
export function cursorCss(record: CursorRecord, doc: Document = document): string {
	const scratch = doc.createElement('canvas');
	scratch.width = record.width;
	scratch.height = record.height;
	const context = scratch.getContext('2d');
	if (!context) return 'auto';
	const pixels = new Uint8ClampedArray(
		record.pixels.buffer as ArrayBuffer,
		record.pixels.byteOffset,
		record.pixels.byteLength
	);
	context.putImageData(new ImageData(pixels, record.width, record.height), 0, 0);
	const hot = clampHotSpot(record.hotX, record.hotY, record.width, record.height);
	return `url(${scratch.toDataURL('image/png')}) ${hot.x} ${hot.y}, auto`;
}
