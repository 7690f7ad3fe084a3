// Whether the terminal widget should draw with WebGL at all. WebGL on a software rasteriser
// (lib/shell/software-gl) paints no faster than the widget's DOM renderer but keeps a GL context and
// its glyph atlas per terminal in the web process, so the DOM renderer is chosen there. Asked once
// per page.
import { hostSoftwareGl, isSoftwareRenderer, probeWebGL, type WebGLProbe } from '$lib/shell/software-gl';

/** True when the terminal should use the WebGL renderer for what the host and the engine reported. */
export function webglWanted(probe: WebGLProbe | null, hostSaysSoftware = false): boolean {
	if (probe === null || hostSaysSoftware) return false;
	return !isSoftwareRenderer(probe.renderer);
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
