// Whether the terminal widget should draw with WebGL at all. WebGL on a software rasteriser
// (llvmpipe, SwiftShader, softpipe: a machine or a virtual display with no usable GPU) paints no
// faster than the widget's DOM renderer but keeps a GL context and its glyph atlas per terminal in
// the web process, so the DOM renderer is chosen there. The desktop window's host says so itself
// (window.__quorvHost.softwareGl: WebKitGTK hides the renderer's real name from pages); elsewhere
// the engine's renderer name tells. Asked once per page.

/** Renderer names of GL implementations that draw on the CPU. */
const SOFTWARE_RENDERERS = /llvmpipe|softpipe|swiftshader|swrast|software rasterizer|lavapipe/i;

/** What the engine says about its WebGL: null when no WebGL context could be made. */
export interface WebGLProbe {
	/** The unmasked renderer name, or the masked one when the engine hides it. */
	renderer: string;
}

/** True when the terminal should use the WebGL renderer for what the host and the engine reported. */
export function webglWanted(probe: WebGLProbe | null, hostSoftwareGl = false): boolean {
	if (probe === null || hostSoftwareGl) return false;
	return !SOFTWARE_RENDERERS.test(probe.renderer);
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

let decided: boolean | null = null;

/** The page's answer, asked of the host and the engine on first use (a context is costly to make). */
export function terminalWebGL(): boolean {
	if (decided === null) {
		if (typeof document === 'undefined') decided = false;
		else if (hostSoftwareGl(window)) decided = false;
		else decided = webglWanted(probeWebGL(document));
	}
	return decided;
}
