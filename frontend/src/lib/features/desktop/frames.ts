// One frame message from the stream: its rectangles drawn, its pointer shape applied, and the
// message acknowledged exactly once, also when it was malformed or drawing failed, because the
// back end sends nothing more while two messages wait for their acknowledgement. A message carries
// only what changed, so one that was not drawn whole leaves the picture wrong until that area
// changes again: its acknowledgement then asks for the whole desktop.
import { decodeFrameMessage, type CursorRecord } from './frame-decoder';
import type { DesktopSurface } from './renderer';

export interface FrameTarget {
	surface(): DesktopSurface | null;
	/** The CSS cursor of the canvas. */
	setCursor(css: string): void;
	/** The CSS cursor for a pointer image. */
	cursorImage(record: CursorRecord): string;
	/** Acknowledges the message, asking for the whole desktop when `lost`; failures are the target's to ignore. */
	ack(lost: boolean): void;
	/** A picture was drawn (the first one ends the view's "Connecting…"). */
	pictureShown?(): void;
}

/** Handles one message; answers how many records were applied. */
export function handleFrameMessage(message: ArrayBuffer | Uint8Array, target: FrameTarget): number {
	let applied = 0;
	let lost = true;
	try {
		const { records, complete } = decodeFrameMessage(message);
		const surface = target.surface();
		let drew = false;
		let missed = !complete;
		for (const record of records) {
			if (record.kind === 'rect') {
				if (!surface) {
					missed = true;
					continue;
				}
				surface.draw(record);
				drew = true;
			} else if (record.kind === 'cursor') {
				target.setCursor(target.cursorImage(record));
			} else {
				target.setCursor(record.kind === 'cursor-hidden' ? 'none' : 'default');
			}
			applied += 1;
		}
		if (drew && surface) {
			surface.present();
			target.pictureShown?.();
		}
		lost = missed;
	} finally {
		target.ack(lost);
	}
	return applied;
}
