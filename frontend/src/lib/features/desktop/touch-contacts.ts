// Fingers on the remote desktop while the server's touch input channel takes them: each finger (a
// touch pointer) gets the lowest free contact id, and every change gives one frame holding every
// finger on the screen: the one that changed with its action, the others as moves at their place.

import type { RdpTouchState } from '$lib/api/generated/contract';

export type TouchAction = 'down' | 'move' | 'up' | 'cancel';

export interface TouchContact {
	contactId: number;
	x: number;
	y: number;
	action: TouchAction;
}

/** The most fingers one frame carries (the client announces ten to the server). */
export const MAX_CONTACTS = 10;

interface Finger {
	contactId: number;
	x: number;
	y: number;
}

export class TouchContacts {
	private fingers = new Map<number, Finger>();
	private moved = false;

	/** True when `pointer` is a finger of ours. */
	has(pointer: number): boolean {
		return this.fingers.has(pointer);
	}

	get size(): number {
		return this.fingers.size;
	}

	/** A finger touches at (x, y): its frame, or null when it is down already or ten are. */
	down(pointer: number, x: number, y: number): TouchContact[] | null {
		if (this.fingers.has(pointer) || this.fingers.size >= MAX_CONTACTS) return null;
		const used = new Set([...this.fingers.values()].map((f) => f.contactId));
		let contactId = 0;
		while (used.has(contactId)) contactId++;
		this.fingers.set(pointer, { contactId, x, y });
		return this.frame(pointer, 'down');
	}

	/** A finger moved: kept for the next `flush`; false when it is not one of ours. */
	move(pointer: number, x: number, y: number): boolean {
		const finger = this.fingers.get(pointer);
		if (!finger) return false;
		if (finger.x !== x || finger.y !== y) {
			finger.x = x;
			finger.y = y;
			this.moved = true;
		}
		return true;
	}

	/** The frame of the moves since the last frame; null when nothing moved. */
	flush(): TouchContact[] | null {
		if (!this.moved || this.fingers.size === 0) return null;
		return this.frame(null, 'move');
	}

	/** A finger was lifted at (x, y) (cancelled: its touch ends without its action): its frame. */
	up(pointer: number, x: number | null, y: number | null, cancel = false): TouchContact[] | null {
		const finger = this.fingers.get(pointer);
		if (!finger) return null;
		if (x !== null && y !== null) {
			finger.x = x;
			finger.y = y;
		}
		const frame = this.frame(pointer, cancel ? 'cancel' : 'up');
		this.fingers.delete(pointer);
		return frame;
	}

	/** Forgets every finger (the channel went away; the server ends their touches itself). */
	clear(): void {
		this.fingers.clear();
		this.moved = false;
	}

	private frame(changed: number | null, action: TouchAction): TouchContact[] {
		this.moved = false;
		return [...this.fingers.entries()].map(([pointer, f]) => ({
			contactId: f.contactId,
			x: f.x,
			y: f.y,
			action: pointer === changed ? action : 'move'
		}));
	}
}

/** The channel's state from one "rdp-touch-<id>" event; null for a payload it does not know. */
export function touchStateFromEvent(payload: unknown): RdpTouchState | null {
	if (typeof payload !== 'object' || payload === null) return null;
	const state = (payload as { state?: unknown }).state;
	return state === 'ready' || state === 'suspended' || state === 'closed' ? state : null;
}
