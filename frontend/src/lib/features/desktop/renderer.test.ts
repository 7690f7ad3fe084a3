import { describe, expect, it } from 'vitest';
import { isSoftwareRenderer } from '$lib/shell/software-gl';
import { choosesWebGL, clipRect, createWebGLSurface, type DesktopSurface } from './renderer';
import type { RectRecord } from './frame-decoder';

/** A rectangle whose pixel i holds the bytes i, i, i, 255. */
function rect(x: number, y: number, width: number, height: number): RectRecord {
	const pixels = new Uint8Array(width * height * 4);
	for (let i = 0; i < width * height; i++) pixels.set([i, i, i, 255], i * 4);
	return { kind: 'rect', x, y, width, height, desktopWidth: 0, desktopHeight: 0, pixels };
}
const firstBytes = (pixels: Uint8Array) => Array.from(pixels.filter((_, i) => i % 4 === 0));

describe('rectangles reaching past the texture', () => {
	it.each([
		// x, y, w, h inside a 10 × 8 texture → the part kept and its pixels' indices
		[8, 0, 4, 2, 2, 2, [0, 1, 4, 5]],
		[0, 6, 3, 3, 3, 2, [0, 1, 2, 3, 4, 5]],
		[9, 7, 3, 3, 1, 1, [0]],
		[0, 0, 2, 2, 2, 2, [0, 1, 2, 3]]
	])('%i,%i %i×%i keeps %i×%i', (x, y, w, h, keptW, keptH, indices) => {
		const clipped = clipRect(rect(x, y, w, h), 10, 8);
		expect([clipped.width, clipped.height]).toEqual([keptW, keptH]);
		expect(firstBytes(clipped.pixels)).toEqual(indices);
	});
});

/** A WebGL context that records the calls the surface makes: constants read back as their names. */
function fakeGl(calls: unknown[][]): WebGLRenderingContext {
	const answers: Record<string, unknown> = {
		getShaderParameter: true,
		getProgramParameter: true,
		getAttribLocation: 0
	};
	return new Proxy({} as WebGLRenderingContext, {
		get: (_, name: string) => {
			if (/^[A-Z0-9_]+$/.test(name)) return name;
			return (...args: unknown[]) => {
				calls.push([name, ...args]);
				return name in answers ? answers[name] : {};
			};
		}
	});
}

function desktopRect(x: number, y: number, width: number, height: number, desktop = [100, 50]): RectRecord {
	return {
		...rect(x, y, width, height),
		desktopWidth: desktop[0],
		desktopHeight: desktop[1]
	};
}

/** What the surface drew in `run`: the scissor box in force at each draw call, or 'all'. */
function drawsOf(run: (surface: DesktopSurface) => void): unknown[] {
	const calls: unknown[][] = [];
	const canvas = { width: 0, height: 0, getContext: () => fakeGl(calls) } as unknown as HTMLCanvasElement;
	const surface = createWebGLSurface(canvas);
	if (!surface) throw new Error('no surface');
	calls.length = 0;
	run(surface);
	const draws: unknown[] = [];
	let scissorOn = false;
	let scissor: unknown = null;
	for (const [name, ...args] of calls) {
		if (name === 'scissor') scissor = args;
		else if (args[0] === 'SCISSOR_TEST' && (name === 'enable' || name === 'disable')) scissorOn = name === 'enable';
		else if (name === 'drawArrays') draws.push(scissorOn ? scissor : 'all');
	}
	return draws;
}

describe('the area a message draws', () => {
	it.each([
		{
			name: 'the first message of a size draws the whole canvas',
			run: (s: DesktopSurface) => {
				s.draw(desktopRect(10, 10, 4, 4));
				s.present();
			},
			draws: [[0, 0, 100, 50]]
		},
		{
			name: 'a later message draws the union of its rectangles (rows counted from the bottom)',
			run: (s: DesktopSurface) => {
				s.draw(desktopRect(0, 0, 100, 50));
				s.present();
				s.draw(desktopRect(10, 5, 4, 4));
				s.draw(desktopRect(20, 30, 10, 2));
				s.present();
			},
			draws: [
				[0, 0, 100, 50],
				[10, 18, 20, 27]
			]
		},
		{
			name: 'a rectangle reaching past the desktop is drawn up to its edge',
			run: (s: DesktopSurface) => {
				s.draw(desktopRect(0, 0, 100, 50));
				s.present();
				s.draw(desktopRect(90, 45, 20, 20));
				s.present();
			},
			draws: [
				[0, 0, 100, 50],
				[90, 0, 10, 5]
			]
		},
		{
			name: 'a new desktop size draws the whole canvas again',
			run: (s: DesktopSurface) => {
				s.draw(desktopRect(0, 0, 100, 50));
				s.present();
				s.draw(desktopRect(5, 5, 2, 2, [60, 40]));
				s.present();
			},
			draws: [
				[0, 0, 100, 50],
				[0, 0, 60, 40]
			]
		},
		{
			name: 'a redraw draws the whole canvas, and a message without rectangles nothing',
			run: (s: DesktopSurface) => {
				s.draw(desktopRect(0, 0, 100, 50));
				s.present();
				s.draw(desktopRect(1, 1, 1, 1));
				s.present();
				s.present();
				s.redraw();
			},
			draws: [[0, 0, 100, 50], [1, 48, 1, 1], 'all']
		}
	])('$name', ({ run, draws }) => {
		expect(drawsOf(run)).toEqual(draws);
	});
});

describe('software rasterisers behind WebGL', () => {
	it.each([
		['ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero) (0x0000C0DE)), SwiftShader driver)', true],
		['llvmpipe (LLVM 15.0.6, 256 bits)', true],
		['Mesa Intel(R) UHD Graphics 620 (KBL GT2)', false],
		['ANGLE (NVIDIA, NVIDIA GeForce RTX 3060 Direct3D11 vs_5_0 ps_5_0)', false]
	])('%s: %s', (name, software) => {
		expect(isSoftwareRenderer(name)).toBe(software);
	});
});

describe('the surface the view takes', () => {
	it.each([
		['hardware rendering off', false, false, false, false],
		['a GPU behind WebGL', true, false, false, true],
		['a software rasteriser (named, or the window host says so)', true, false, true, false],
		['a software rasteriser, WebGL forced by a check', true, true, true, true]
	])('%s', (_, hardware, forced, software, webgl) => {
		let asked = false;
		const chosen = choosesWebGL(hardware, forced, () => {
			asked = true;
			return software;
		});
		expect(chosen).toBe(webgl);
		if (!hardware) expect(asked).toBe(false);
	});
});
