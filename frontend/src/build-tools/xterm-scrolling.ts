// Two changes to the terminal widget's build, made when the page is bundled, that take the garbage
// out of its scrolling. During a flood every line the widget scrolls into its scrollback used to
// leave objects behind: the scroll bar was brought up to date for each line (a new scroll state
// and its event each time), and the scrollback line reused for the new one was given two fresh
// maps (its combined characters and its extended attributes) even when both were empty. `yes`
// scrolls a line every two bytes, so the page allocated about a hundred bytes for each byte of
// output and the web process grew by well over 100 MB of garbage between its collections.
//
// - The scroll bar follows a scrolled line at the widget's next frame, once for all the lines of
//   that frame (the widget already does so for a resize); the buffer and its rows are unchanged.
// - A reused line keeps its empty maps; a map that holds something is replaced, as before.
//
// Each change names the exact text it replaces; a widget build without it fails the page's build,
// so that an update of the widget cannot drop a change unnoticed.

import type { Plugin } from 'vite';

export interface BuildChange {
	/** What the change is for, in the build's error when its text is missing. */
	readonly what: string;
	readonly from: string;
	readonly to: string;
}

export const XTERM_CHANGES: readonly BuildChange[] = [
	{
		what: "the scroll bar's update for each scrolled line",
		from: 'this._register(this._bufferService.onScroll(()=>this._sync()))',
		to:
			'this._register(this._bufferService.onScroll(()=>{this._scrolledSync===void 0&&' +
			'(this._scrolledSync=this._renderService.addRefreshCallback(()=>{this._scrolledSync=void 0,this._sync()}))}))'
	},
	{
		what: "the reused line's maps of combined characters and extended attributes",
		from:
			'this.length=t.length,this._combined={};for(let e in t._combined)this._combined[e]=t._combined[e];' +
			'this._extendedAttrs={};for(let e in t._extendedAttrs)',
		to:
			'this.length=t.length;for(let e in this._combined){this._combined={};break}' +
			'for(let e in t._combined)this._combined[e]=t._combined[e];' +
			'for(let e in this._extendedAttrs){this._extendedAttrs={};break}for(let e in t._extendedAttrs)'
	}
];

/** The widget's module as the page's bundler finds it. */
export const XTERM_MODULE = /[\\/]@xterm[\\/]xterm[\\/]lib[\\/]xterm\.mjs$/;

/** The build with every change made; throws, naming the change, where a text is not there once. */
export function applyChanges(code: string, changes: readonly BuildChange[] = XTERM_CHANGES): string {
	let out = code;
	for (const change of changes) {
		const first = out.indexOf(change.from);
		if (first < 0 || out.indexOf(change.from, first + 1) >= 0)
			throw new Error(
				`The terminal widget's build does not have ${change.what} where this page changes it ` +
					`(${first < 0 ? 'not found' : 'found more than once'}); see src/build-tools/xterm-scrolling.ts.`
			);
		out = out.slice(0, first) + change.to + out.slice(first + change.from.length);
	}
	return out;
}

/** The bundler's step that makes the changes in the widget's module. */
export function xtermScrolling(): Plugin {
	return {
		name: 'quorv-xterm-scrolling',
		enforce: 'pre',
		transform(code, id) {
			if (!XTERM_MODULE.test(id.split('?')[0])) return null;
			return { code: applyChanges(code), map: null };
		}
	};
}
