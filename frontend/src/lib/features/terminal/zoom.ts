// Terminal zoom: the font size changed by the wheel with Ctrl or by a two-finger pinch.

export const MIN_FONT_SIZE = 8;
export const MAX_FONT_SIZE = 32;
const PINCH_STEP = 1.1;

export function clampFontSize(size: number): number {
	return Math.min(MAX_FONT_SIZE, Math.max(MIN_FONT_SIZE, Math.round(size)));
}

/** The size after one step (+1 or -1) from `size`, kept within the limits. */
export function zoomStep(size: number, step: number): number {
	return clampFontSize(size + Math.sign(step));
}

/** The step of one wheel turn with Ctrl held: +1 upwards (negative deltaY), -1 otherwise. */
export function wheelStep(deltaY: number): 1 | -1 {
	return deltaY < 0 ? 1 : -1;
}

/**
 * A pinch: each time the distance between the two fingers grows or shrinks by more than a factor
 * 1.1 from the distance at the last step, one step (+1 apart, -1 together).
 */
export class PinchZoom {
	private base = 0;

	start(distance: number): void {
		this.base = distance;
	}

	/** The step for the fingers' new distance (0 when none); a step starts the next measure. */
	move(distance: number): 1 | -1 | 0 {
		if (this.base <= 0 || distance <= 0) return 0;
		if (distance > this.base * PINCH_STEP) {
			this.base = distance;
			return 1;
		}
		if (distance * PINCH_STEP < this.base) {
			this.base = distance;
			return -1;
		}
		return 0;
	}

	end(): void {
		this.base = 0;
	}
}
