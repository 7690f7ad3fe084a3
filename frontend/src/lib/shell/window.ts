// The current window: minimise, maximise, full screen, close, hide and window dragging.
import { nativeCall } from './native';

const noop = () => null;

export const minimize = () => nativeCall('plugin:window|minimize', {}, noop);
export const toggleMaximize = () => nativeCall('plugin:window|toggle_maximize', {}, noop);
export const hide = () => nativeCall('plugin:window|hide', {}, noop);
/** Asks the window to close: the native window sends "window-close-requested" back to the page,
 * which decides; without one, `inPage` runs that decision directly. */
export const close = (inPage: () => Promise<unknown>) =>
	nativeCall('plugin:window|close', {}, async () => {
		await inPage();
		return null;
	});
/** Destroys the window; without one, `inPage` does what the page can instead. */
export const destroy = (inPage: () => Promise<unknown>) =>
	nativeCall('plugin:window|destroy', {}, async () => {
		await inPage();
		return null;
	});
export const startDragging = () => nativeCall('plugin:window|start_dragging', {}, noop);
export const setFullscreen = (fullscreen: boolean) =>
	nativeCall('plugin:window|set_fullscreen', { value: fullscreen }, async () => {
		if (fullscreen) await document.documentElement.requestFullscreen?.();
		else if (document.fullscreenElement) await document.exitFullscreen();
		return null;
	});

/** The page's own zoom, used when the web view cannot zoom itself. */
function zoomInPage(factor: number): null {
	(document.documentElement.style as CSSStyleDeclaration & { zoom: string }).zoom = String(factor);
	return null;
}

export const setZoom = (factor: number) =>
	nativeCall('plugin:webview|set_webview_zoom', { value: factor }, () => zoomInPage(factor));
