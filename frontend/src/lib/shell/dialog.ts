// Native file and message dialogs. Without the native window the file dialogs answer "nothing
// chosen" and the message dialogs are shown by the page itself.
import { ask as askInPage } from '$lib/stores/confirm.svelte';
import { toast } from '$lib/stores/toasts.svelte';
import { nativeCall } from './native';

export interface FileFilter {
	name: string;
	extensions: string[];
}

export interface OpenOptions {
	title?: string;
	multiple?: boolean;
	directory?: boolean;
	defaultPath?: string;
	filters?: FileFilter[];
}

export interface SaveOptions {
	title?: string;
	defaultPath?: string;
	filters?: FileFilter[];
}

export interface MessageOptions {
	title?: string;
	kind?: 'info' | 'warning' | 'error';
}

/**
 * True in the desktop window, whose host announces itself before the page's scripts run
 * (window.__quorvHost); a browser page has no native file dialog, so its choosers are not shown
 * there and the typed path is the way.
 */
export function hasNativeFileDialog(win: unknown = typeof window === 'undefined' ? undefined : window): boolean {
	return (win as { __quorvHost?: unknown } | undefined)?.__quorvHost !== undefined;
}

export const open = (options: OpenOptions = {}) => nativeCall('plugin:dialog|open', { options }, () => null);

export const save = (options: SaveOptions = {}) => nativeCall('plugin:dialog|save', { options }, () => null);

export const message = (text: string, options: MessageOptions = {}) =>
	nativeCall('plugin:dialog|message', { message: text, options }, () => {
		toast(text, options.kind === 'error' ? 'error' : options.kind === 'warning' ? 'warning' : 'info', 0);
		return true; // shown; the native dialog answers whether it was confirmed
	});

// A yes/no question: the native message dialog with Yes and No buttons (true for Yes).
export const ask = (text: string, options: MessageOptions = {}) =>
	nativeCall('plugin:dialog|message', { message: text, options: { ...options, buttons: 'YesNo' } }, () =>
		askInPage(text, { title: options.title })
	);
