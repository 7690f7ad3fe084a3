import { describe, expect, it } from 'vitest';
import { hostSoftwareGl, probeWebGL } from '$lib/shell/software-gl';
import { webglWanted } from './gpu-choice';

describe('terminal renderer choice', () => {
	it.each([
		['llvmpipe (LLVM 15.0.6, 256 bits)', false],
		['Mesa/X.org, llvmpipe (LLVM 19.1.7, 256 bits)', false],
		['Google SwiftShader', false],
		['ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero)), SwiftShader driver)', false],
		['softpipe', false],
		['Software Rasterizer', false],
		['Mesa Intel(R) UHD Graphics 620 (KBL GT2)', true],
		['AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)', true],
		['NVIDIA GeForce GTX 1060/PCIe/SSE2', true],
		['Apple GPU', true]
	])('renderer %j -> WebGL %s', (renderer, wanted) => {
		expect(webglWanted({ renderer })).toBe(wanted);
	});

	it('no WebGL context at all leaves the DOM renderer', () => {
		expect(webglWanted(null)).toBe(false);
	});

	it("the host's word that GL is software wins over a masked name", () => {
		expect(webglWanted({ renderer: 'Apple GPU' }, true)).toBe(false);
		expect(webglWanted({ renderer: 'Apple GPU' }, false)).toBe(true);
	});

	it.each([
		['software host', { __quorvHost: { softwareGl: true } }, true],
		['GPU host', { __quorvHost: { softwareGl: false } }, false],
		['no host (a browser)', {}, false],
		['a page-made look-alike that is not a boolean', { __quorvHost: { softwareGl: 'yes' } }, false],
		['nothing', undefined, false]
	])('host facts: %s', (_name, win, software) => {
		expect(hostSoftwareGl(win)).toBe(software);
	});
});

/** A document whose canvases answer `context` (or throw it). */
function fakeDocument(context: (() => unknown) | null) {
	return {
		createElement: () => ({ getContext: () => (context ? context() : null) })
	} as unknown as Document;
}

function fakeGl(unmasked: string | null, masked: string) {
	const lost = { count: 0 };
	const gl = {
		RENDERER: 0x1f01,
		getExtension(name: string) {
			if (name === 'WEBGL_debug_renderer_info') return unmasked === null ? null : { UNMASKED_RENDERER_WEBGL: 0x9246 };
			if (name === 'WEBGL_lose_context') return { loseContext: () => (lost.count += 1) };
			return null;
		},
		getParameter(which: number) {
			return which === 0x9246 ? unmasked : which === 0x1f01 ? masked : null;
		}
	};
	return { gl, lost };
}

describe('asking the engine for its WebGL', () => {
	it('reads the unmasked renderer name and lets the context go', () => {
		const { gl, lost } = fakeGl('llvmpipe (LLVM 15.0.6, 256 bits)', 'WebKit WebGL');
		expect(probeWebGL(fakeDocument(() => gl))).toEqual({ renderer: 'llvmpipe (LLVM 15.0.6, 256 bits)' });
		expect(lost.count).toBe(1);
	});

	it('takes the masked name when the engine hides the real one', () => {
		const { gl, lost } = fakeGl(null, 'WebKit WebGL');
		expect(probeWebGL(fakeDocument(() => gl))).toEqual({ renderer: 'WebKit WebGL' });
		expect(lost.count).toBe(1);
	});

	it.each([
		['no context', fakeDocument(null)],
		[
			'a context that throws',
			fakeDocument(() => {
				throw new Error('no GL');
			})
		]
	])('%s: none', (_name, doc) => {
		expect(probeWebGL(doc)).toBeNull();
	});
});
