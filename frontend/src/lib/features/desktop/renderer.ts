// Drawing the desktop on the view's canvas: one WebGL texture updated by sub-rectangles and drawn
// once per message, or the canvas's 2D context when WebGL cannot be had. The canvas always has
// the desktop's size. A message's draw covers only the area its rectangles changed (the canvas
// keeps its buffer between draws); a redraw and a new desktop size draw the whole desktop.
import { desktopRendering, hostSoftwareGl, webglNamedSoftware } from '$lib/shell/software-gl';
import type { RectRecord } from './frame-decoder';

export interface DesktopSurface {
	readonly kind: 'webgl' | '2d';
	/** Puts one rectangle of the desktop on the canvas (the canvas follows the desktop size first). */
	draw(rect: RectRecord): void;
	/** Ends one message: shows what `draw` uploaded since the last call, and only that area. */
	present(): void;
	/**
	 * Shows the desktop as last drawn once more. WebKit shows a WebGL canvas that moved in the page
	 * black until it is drawn again, and a still desktop sends nothing new.
	 */
	redraw(): void;
}

/** Gives the canvas the desktop's size; true when it changed. */
export function fitCanvas(canvas: HTMLCanvasElement, width: number, height: number): boolean {
	if (canvas.width === width && canvas.height === height) return false;
	canvas.width = width;
	canvas.height = height;
	return true;
}

const VERTEX = `attribute vec2 position;
varying vec2 uv;
void main() {
	uv = vec2((position.x + 1.0) * 0.5, (1.0 - position.y) * 0.5);
	gl_Position = vec4(position, 0.0, 1.0);
}`;

const FRAGMENT = `precision mediump float;
varying vec2 uv;
uniform sampler2D desktop;
void main() {
	gl_FragColor = texture2D(desktop, uv);
}`;

const CONTEXT_OPTIONS: WebGLContextAttributes = {
	alpha: false,
	antialias: false,
	depth: false,
	stencil: false,
	preserveDrawingBuffer: true,
	premultipliedAlpha: false
};

function compile(gl: WebGLRenderingContext, type: number, source: string): WebGLShader | null {
	const shader = gl.createShader(type);
	if (!shader) return null;
	gl.shaderSource(shader, source);
	gl.compileShader(shader);
	if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS)) {
		gl.deleteShader(shader);
		return null;
	}
	return shader;
}

/** An area of the desktop: left, top, right and bottom edges, the right and bottom excluded. */
export interface Box {
	left: number;
	top: number;
	right: number;
	bottom: number;
}

class WebGLSurface implements DesktopSurface {
	readonly kind = 'webgl' as const;
	private textureWidth = 0;
	private textureHeight = 0;
	/** What `draw` uploaded since the last present, or null when nothing was. */
	private changed: Box | null = null;

	constructor(
		private readonly canvas: HTMLCanvasElement,
		private readonly gl: WebGLRenderingContext
	) {}

	draw(rect: RectRecord): void {
		const gl = this.gl;
		fitCanvas(this.canvas, rect.desktopWidth, rect.desktopHeight);
		if (this.textureWidth !== rect.desktopWidth || this.textureHeight !== rect.desktopHeight) {
			this.textureWidth = rect.desktopWidth;
			this.textureHeight = rect.desktopHeight;
			gl.texImage2D(
				gl.TEXTURE_2D,
				0,
				gl.RGBA,
				this.textureWidth,
				this.textureHeight,
				0,
				gl.RGBA,
				gl.UNSIGNED_BYTE,
				null
			);
			// A new size cleared the canvas: the next present draws all of it.
			this.changed = { left: 0, top: 0, right: this.textureWidth, bottom: this.textureHeight };
		}
		// A rectangle reaching past the texture would be refused whole; draw what fits.
		if (rect.x >= this.textureWidth || rect.y >= this.textureHeight) return;
		if (rect.x + rect.width > this.textureWidth || rect.y + rect.height > this.textureHeight) {
			const clipped = clipRect(rect, this.textureWidth, this.textureHeight);
			gl.texSubImage2D(
				gl.TEXTURE_2D,
				0,
				rect.x,
				rect.y,
				clipped.width,
				clipped.height,
				gl.RGBA,
				gl.UNSIGNED_BYTE,
				clipped.pixels
			);
		} else {
			gl.texSubImage2D(
				gl.TEXTURE_2D,
				0,
				rect.x,
				rect.y,
				rect.width,
				rect.height,
				gl.RGBA,
				gl.UNSIGNED_BYTE,
				rect.pixels
			);
		}
		this.changed = unite(this.changed, {
			left: rect.x,
			top: rect.y,
			right: Math.min(rect.x + rect.width, this.textureWidth),
			bottom: Math.min(rect.y + rect.height, this.textureHeight)
		});
	}

	present(): void {
		const changed = this.changed;
		if (!changed) return;
		this.changed = null;
		if (this.textureWidth === 0) return;
		const gl = this.gl;
		// The scissor box counts rows from the canvas's bottom; the texture's row 0 is the top.
		gl.enable(gl.SCISSOR_TEST);
		gl.scissor(
			changed.left,
			this.textureHeight - changed.bottom,
			changed.right - changed.left,
			changed.bottom - changed.top
		);
		this.drawQuad();
		gl.disable(gl.SCISSOR_TEST);
	}

	redraw(): void {
		if (this.textureWidth === 0) return;
		this.drawQuad();
	}

	private drawQuad(): void {
		const gl = this.gl;
		gl.viewport(0, 0, this.canvas.width, this.canvas.height);
		gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
	}
}

/** The smallest box holding both `a` (when there is one) and `b`. */
export function unite(a: Box | null, b: Box): Box {
	if (!a) return { ...b };
	return {
		left: Math.min(a.left, b.left),
		top: Math.min(a.top, b.top),
		right: Math.max(a.right, b.right),
		bottom: Math.max(a.bottom, b.bottom)
	};
}

class Canvas2DSurface implements DesktopSurface {
	readonly kind = '2d' as const;
	private context: CanvasRenderingContext2D | null = null;

	constructor(private readonly canvas: HTMLCanvasElement) {}

	draw(rect: RectRecord): void {
		// A new canvas size clears the canvas; its context is fetched again.
		if (fitCanvas(this.canvas, rect.desktopWidth, rect.desktopHeight)) this.context = null;
		this.context ??= this.canvas.getContext('2d');
		if (!this.context) return;
		const pixels = new Uint8ClampedArray(
			rect.pixels.buffer as ArrayBuffer,
			rect.pixels.byteOffset,
			rect.pixels.byteLength
		);
		this.context.putImageData(new ImageData(pixels, rect.width, rect.height), rect.x, rect.y);
	}

	present(): void {}

	// A 2D canvas keeps its picture when it moves.
	redraw(): void {}
}

/** The part of `rect` inside a desktop of `width` × `height`, with its rows copied out. */
export function clipRect(
	rect: RectRecord,
	width: number,
	height: number
): { width: number; height: number; pixels: Uint8Array } {
	const w = Math.max(0, Math.min(rect.width, width - rect.x));
	const h = Math.max(0, Math.min(rect.height, height - rect.y));
	const pixels = new Uint8Array(w * h * 4);
	for (let row = 0; row < h; row++) {
		const from = row * rect.width * 4;
		pixels.set(rect.pixels.subarray(from, from + w * 4), row * w * 4);
	}
	return { width: w, height: h, pixels };
}

/** A WebGL surface on `canvas`, or null when the context, a shader or the program fails. */
export function createWebGLSurface(canvas: HTMLCanvasElement): DesktopSurface | null {
	let gl: WebGLRenderingContext | null;
	try {
		gl = canvas.getContext('webgl', CONTEXT_OPTIONS) as WebGLRenderingContext | null;
	} catch {
		return null;
	}
	if (!gl) return null;
	const vertex = compile(gl, gl.VERTEX_SHADER, VERTEX);
	const fragment = compile(gl, gl.FRAGMENT_SHADER, FRAGMENT);
	if (!vertex || !fragment) return null;
	const program = gl.createProgram();
	if (!program) return null;
	gl.attachShader(program, vertex);
	gl.attachShader(program, fragment);
	gl.linkProgram(program);
	if (!gl.getProgramParameter(program, gl.LINK_STATUS)) return null;
	gl.useProgram(program);
	const quad = gl.createBuffer();
	gl.bindBuffer(gl.ARRAY_BUFFER, quad);
	gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), gl.STATIC_DRAW);
	const position = gl.getAttribLocation(program, 'position');
	gl.enableVertexAttribArray(position);
	gl.vertexAttribPointer(position, 2, gl.FLOAT, false, 0, 0);
	const texture = gl.createTexture();
	gl.activeTexture(gl.TEXTURE0);
	gl.bindTexture(gl.TEXTURE_2D, texture);
	gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
	gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
	gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
	gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
	gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
	gl.uniform1i(gl.getUniformLocation(program, 'desktop'), 0);
	return new WebGLSurface(canvas, gl);
}

/**
 * Whether the view draws with WebGL: asked for (`hardware`), and no software rasteriser behind it
 * (`software`, asked only then) unless `forced`. A software WebGL counts as none: each picture
 * shown from it cost the page about as much as its whole canvas, however small the change, and more
 * than the 2D context's drawing of the change; in the desktop window at 4K it held the view at
 * 13-15 pictures a second where the 2D context showed all 16.
 */
export function choosesWebGL(hardware: boolean, forced: boolean, software: () => boolean): boolean {
	return hardware && (forced || !software());
}

/**
 * The surface of the view: WebGL when `choosesWebGL` says so and it can be had, else the 2D
 * context. Software is what the desktop window's host says of its GL (it masks the renderer's
 * name) or what the engine names.
 */
export function createSurface(canvas: HTMLCanvasElement, hardware: boolean): DesktopSurface {
	const webgl = choosesWebGL(
		hardware,
		desktopRendering.softwareWebGL,
		() => hostSoftwareGl(window) || webglNamedSoftware(document)
	);
	return (webgl ? createWebGLSurface(canvas) : null) ?? new Canvas2DSurface(canvas);
}
