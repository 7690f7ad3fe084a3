import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { GpuRenderer, WEBGL_UNAVAILABLE, type GpuAddon } from './renderer';

class FakeAddon implements GpuAddon {
	disposed = false;
	private listener: (() => void) | null = null;
	dispose() {
		this.disposed = true;
	}
	onContextLoss(listener: () => void) {
		this.listener = listener;
		return { dispose: () => (this.listener = null) };
	}
	lose() {
		this.listener?.();
	}
}

describe('GPU renderer with DOM fallback', () => {
	let warn: ReturnType<typeof vi.spyOn>;
	beforeEach(() => {
		warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
	});
	afterEach(() => warn.mockRestore());

	it('keeps the DOM renderer and says so when WebGL cannot be made', () => {
		const gpu = new GpuRenderer({
			create: () => {
				throw new Error('no webgl');
			},
			load: () => {},
			repaint: () => {}
		});
		expect(gpu.start()).toBe(false);
		expect(gpu.active).toBe(false);
		expect(warn).toHaveBeenCalledWith(WEBGL_UNAVAILABLE);
	});

	it('three context losses in a row leave the DOM renderer, repainting each time', () => {
		const made: FakeAddon[] = [];
		let repaints = 0;
		const gpu = new GpuRenderer({
			create: () => {
				const addon = new FakeAddon();
				made.push(addon);
				return addon;
			},
			load: () => {},
			repaint: () => repaints++
		});
		expect(gpu.start()).toBe(true);
		made[0].lose();
		made[0].lose();
		expect(made).toHaveLength(2);
		gpu.contextLost();
		expect(made).toHaveLength(3);
		made[2].lose();
		expect(made).toHaveLength(3);
		expect(made.every((a) => a.disposed)).toBe(true);
		expect(gpu.active).toBe(false);
		expect(repaints).toBe(3);
	});
});
