// Sizes and positions of the desktop view: the size an RDP desktop asks for, canvas coordinates of
// the pointer, and the place of the full-screen button.

export interface BoxSize {
	width: number;
	height: number;
}

export const MIN_DESKTOP = 200;
export const MAX_DESKTOP = 8192;

function desktopSide(css: number, ratio: number, fallback: number): number {
	if (!(css > 0)) return fallback;
	const device = Math.floor(css * ratio);
	const even = device - (device % 2);
	return Math.min(MAX_DESKTOP, Math.max(MIN_DESKTOP, even));
}

/** The RDP desktop size for a CSS box at a device pixel ratio: even, 200..8192; empty sides 1024 × 768. */
export function rdpDesktopSize(box: BoxSize, pixelRatio: number): BoxSize {
	const ratio = pixelRatio > 0 ? pixelRatio : 1;
	return { width: desktopSide(box.width, ratio, 1024), height: desktopSide(box.height, ratio, 768) };
}

export interface RectLike {
	left: number;
	top: number;
	width: number;
	height: number;
}

/** The canvas pixel under a client position, or null while the canvas has no box. */
export function canvasPoint(
	clientX: number,
	clientY: number,
	rect: RectLike,
	canvas: BoxSize
): { x: number; y: number } | null {
	if (rect.width <= 0 || rect.height <= 0 || canvas.width <= 0 || canvas.height <= 0) return null;
	const x = Math.round(((clientX - rect.left) * canvas.width) / rect.width);
	const y = Math.round(((clientY - rect.top) * canvas.height) / rect.height);
	return {
		x: Math.min(canvas.width - 1, Math.max(0, x)),
		y: Math.min(canvas.height - 1, Math.max(0, y))
	};
}

/** The wheel's delta for a vertical movement: +120 upwards, −120 downwards, null for none. */
export function wheelDelta(deltaY: number): number | null {
	if (deltaY < 0) return 120;
	if (deltaY > 0) return -120;
	return null;
}

export const BUTTON_MARGIN = 8;

/** Fractions (0..1) of the free space to the button's top-left corner in pixels. */
export function buttonOffset(
	at: { x: number; y: number },
	screen: BoxSize,
	button: BoxSize
): { left: number; top: number } {
	const freeX = Math.max(0, screen.width - 2 * BUTTON_MARGIN - button.width);
	const freeY = Math.max(0, screen.height - 2 * BUTTON_MARGIN - button.height);
	return { left: BUTTON_MARGIN + clamp01(at.x) * freeX, top: BUTTON_MARGIN + clamp01(at.y) * freeY };
}

/** The fractions of the free space for a button whose top-left corner is at `left`, `top`. */
export function buttonFractions(left: number, top: number, screen: BoxSize, button: BoxSize): { x: number; y: number } {
	const freeX = screen.width - 2 * BUTTON_MARGIN - button.width;
	const freeY = screen.height - 2 * BUTTON_MARGIN - button.height;
	return {
		x: freeX > 0 ? clamp01((left - BUTTON_MARGIN) / freeX) : 0,
		y: freeY > 0 ? clamp01((top - BUTTON_MARGIN) / freeY) : 0
	};
}

function clamp01(v: number): number {
	return Number.isFinite(v) ? Math.min(1, Math.max(0, v)) : 0;
}

/** A cursor hot spot kept inside the image. */
export function clampHotSpot(hotX: number, hotY: number, width: number, height: number): { x: number; y: number } {
	return { x: Math.min(hotX, Math.max(0, width - 1)), y: Math.min(hotY, Math.max(0, height - 1)) };
}

/**
 * The CSS size of the canvas in a box: the desktop at one device pixel per canvas pixel, made
 * smaller (keeping its shape) when that does not fit. An RDP desktop made by the size rule fills it.
 */
export function fitCanvasBox(canvas: BoxSize, box: BoxSize, pixelRatio: number): BoxSize {
	const ratio = pixelRatio > 0 ? pixelRatio : 1;
	const width = canvas.width / ratio;
	const height = canvas.height / ratio;
	if (width <= 0 || height <= 0 || box.width <= 0 || box.height <= 0) return { width: 0, height: 0 };
	const scale = Math.min(1, box.width / width, box.height / height);
	return { width: width * scale, height: height * scale };
}
