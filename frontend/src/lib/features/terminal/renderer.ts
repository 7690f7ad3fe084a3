// The GPU renderer of the terminal widget, with the widget's DOM renderer as the fallback. A lost
// drawing context is handled once per renderer: the renderer goes, and a new one is made while
// fewer than two were re-made (three in all); after that the DOM renderer paints.

export const WEBGL_UNAVAILABLE = '[Terminal] WebGL addon unavailable, using the DOM renderer';
const MAX_RECREATIONS = 2;

export interface GpuAddon {
	dispose(): void;
	onContextLoss(listener: () => void): { dispose(): void };
}

export interface GpuHooks {
	/** Makes a renderer add-on (throws when the engine has no WebGL). */
	create(): GpuAddon;
	/** Loads it into the widget (may throw too). */
	load(addon: GpuAddon): void;
	/** Repaints every row (after a renderer went). */
	repaint(): void;
}

export class GpuRenderer {
	private current: GpuAddon | null = null;
	private recreations = 0;
	private disposed = false;

	constructor(private readonly hooks: GpuHooks) {}

	/** True while a GPU renderer paints. */
	get active(): boolean {
		return this.current !== null;
	}

	/** Installs the first renderer; false (and the DOM renderer stays) when it cannot be made. */
	start(): boolean {
		return this.install();
	}

	/** A context loss seen outside the add-on (a "webglcontextlost" event of a canvas). */
	contextLost(): void {
		if (this.current) this.lose(this.current);
	}

	dispose(): void {
		this.disposed = true;
		const addon = this.current;
		this.current = null;
		try {
			addon?.dispose();
		} catch {
			// Disposing a renderer whose context is gone may throw; the widget goes anyway.
		}
	}

	private install(): boolean {
		let addon: GpuAddon;
		try {
			addon = this.hooks.create();
			this.hooks.load(addon);
		} catch {
			console.warn(WEBGL_UNAVAILABLE);
			return false;
		}
		this.current = addon;
		addon.onContextLoss(() => this.lose(addon));
		return true;
	}

	private lose(addon: GpuAddon): void {
		if (this.current !== addon || this.disposed) return;
		this.current = null;
		try {
			addon.dispose();
		} catch {
			// See dispose().
		}
		if (this.recreations < MAX_RECREATIONS) {
			this.recreations += 1;
			this.install();
		}
		this.hooks.repaint();
	}
}
