// Whether the page's WebGL is drawn by a software rasteriser (llvmpipe, SwiftShader, softpipe: a
// machine or a virtual display with no usable GPU). The desktop window's host says so itself
// (window.__quorvHost.softwareGl: WebKitGTK hides the renderer's real name from pages); elsewhere
// the engine's renderer name tells. The terminal and the remote desktop view choose how they draw
// from these.

/** Renderer names of GL implementations that draw on the CPU. */
const SOFTWARE_RENDERERS = /llvmpipe|softpipe|swiftshader|swrast|software rasterizer|lavapipe/i;

/** What the engine says about its WebGL: null when no WebGL context could be made. */
export interface WebGLProbe {
	/** The unmasked renderer name, or the masked one when the engine hides it. */
	renderer: string;
}

/** True when the renderer name is that of a GL implementation that draws on the CPU. */
export function isSoftwareRenderer(name: string): boolean {
	return SOFTWARE_RENDERERS.test(name);
}

/** Asks the engine for a WebGL context once and lets it go again; null when there is none. */
export function probeWebGL(doc: Document): WebGLProbe | null {
	let gl: WebGLRenderingContext | null;
	try {
		gl = doc.createElement('canvas').getContext('webgl');
	} catch {
		return null;
	}
	if (!gl) return null;
	try {
		const info = gl.getExtension('WEBGL_debug_renderer_info');
		const name: unknown = info ? gl.getParameter(info.UNMASKED_RENDERER_WEBGL) : gl.getParameter(gl.RENDERER);
		return { renderer: typeof name === 'string' ? name : '' };
	} catch {
		return null;
	} finally {
		gl.getExtension('WEBGL_lose_context')?.loseContext();
	}
}

/** The desktop host's word that its GL draws in software (see the host's user script). */
export function hostSoftwareGl(win: unknown): boolean {
	const host = (win as { __quorvHost?: { softwareGl?: unknown } } | undefined)?.__quorvHost;
	return host?.softwareGl === true;
}

/**
 * How the remote desktop view picks its surface. `softwareWebGL`: take WebGL even when a software
 * rasteriser draws it (the browser checks set it to test the WebGL path where only SwiftShader is
 * had). Here rather than beside the view so that the page's hooks need not load the view's code.
 */
export const desktopRendering = { softwareWebGL: false };

let namedSoftware: boolean | null = null;

/**
 * True when the engine names a software rasteriser as its WebGL renderer; asked once per page (a
 * context is costly to make). Only the name counts: the desktop window's host masks it.
 */
export function webglNamedSoftware(doc: Document): boolean {
	if (namedSoftware === null) {
		const probe = probeWebGL(doc);
		namedSoftware = probe !== null && isSoftwareRenderer(probe.renderer);
	}
	return namedSoftware;
}
