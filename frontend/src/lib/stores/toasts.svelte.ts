// Toast notifications: an ordered list, newest last, each dismissed by its own timer.
import { playNotification } from './sound';

export type ToastType = 'info' | 'success' | 'error' | 'warning';

/** A button the toast offers beside its message; choosing it also closes the toast. */
export interface ToastAction {
	label: string;
	run: () => void;
}

export interface Toast {
	id: string;
	message: string;
	type: ToastType;
	duration: number;
	dismissing: boolean;
	action?: ToastAction;
}

const LEAVE_MS = 250;

export const toasts = $state<Toast[]>([]);
const timers = new Map<string, ReturnType<typeof setTimeout>>();

/** Shows a toast; a duration of 0 or less keeps it until the user closes it. */
export function toast(message: string, type: ToastType = 'info', duration = 3000, action?: ToastAction): string {
	const id = crypto.randomUUID();
	toasts.push({ id, message, type, duration, dismissing: false, ...(action ? { action } : {}) });
	playNotification();
	if (duration > 0)
		timers.set(
			id,
			setTimeout(() => dismissToast(id), duration)
		);
	return id;
}

/** Shows a toast in place of any that shows the same message, so a control pressed again does not pile up copies. */
export function replaceToast(message: string, type: ToastType = 'info', duration = 3000): string {
	for (const shown of toasts.filter((entry) => entry.message === message)) removeToast(shown.id);
	return toast(message, type, duration);
}

/** Starts the toast's leaving animation and removes it when that is over. */
export function dismissToast(id: string): void {
	const entry = toasts.find((t) => t.id === id);
	if (!entry || entry.dismissing) return;
	entry.dismissing = true;
	const timer = timers.get(id);
	if (timer !== undefined) clearTimeout(timer);
	timers.set(
		id,
		setTimeout(() => removeToast(id), LEAVE_MS)
	);
}

export function removeToast(id: string): void {
	const timer = timers.get(id);
	if (timer !== undefined) clearTimeout(timer);
	timers.delete(id);
	const at = toasts.findIndex((t) => t.id === id);
	if (at >= 0) toasts.splice(at, 1);
}
