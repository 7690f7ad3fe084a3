import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { startAutoLock, type AutoLock } from './auto-lock';

const MINUTE = 60_000;

function setup(settings: { autoLockMinutes: number; lockOnSystemLock: boolean }, canLock = () => true) {
	const target = new EventTarget();
	const visibility = Object.assign(new EventTarget(), { visibilityState: 'visible' as DocumentVisibilityState });
	const reasons: string[] = [];
	const lock = vi.fn(async () => {});
	const log = { info: (text: string) => reasons.push(text), error: vi.fn() };
	const autoLock = startAutoLock({ target, visibility, settings, canLock, lock, log });
	const setVisible = (visible: boolean) => {
		visibility.visibilityState = visible ? 'visible' : 'hidden';
		visibility.dispatchEvent(new Event('visibilitychange'));
	};
	return { target, lock, reasons, autoLock, setVisible };
}

let running: AutoLock[] = [];
beforeEach(() => vi.useFakeTimers());
afterEach(() => {
	running.forEach((a) => a.stop());
	running = [];
	vi.useRealTimers();
});

describe('inactivity lock', () => {
	it('locks once after the idle minutes, and input puts it off', async () => {
		const s = setup({ autoLockMinutes: 5, lockOnSystemLock: false });
		running.push(s.autoLock);
		await vi.advanceTimersByTimeAsync(4 * MINUTE);
		s.target.dispatchEvent(new Event('keydown'));
		await vi.advanceTimersByTimeAsync(4 * MINUTE);
		expect(s.lock).not.toHaveBeenCalled();
		s.target.dispatchEvent(new Event('pointermove'));
		await vi.advanceTimersByTimeAsync(5 * MINUTE + 15_000);
		expect(s.lock).toHaveBeenCalledTimes(1);
		expect(s.reasons).toEqual(['Locking Quorv: 5 minutes without activity']);
	});

	it('counts every kind of input as activity', async () => {
		for (const name of ['pointerdown', 'pointermove', 'keydown', 'wheel', 'touchstart']) {
			const s = setup({ autoLockMinutes: 1, lockOnSystemLock: false });
			running.push(s.autoLock);
			await vi.advanceTimersByTimeAsync(45_000);
			s.target.dispatchEvent(new Event(name));
			await vi.advanceTimersByTimeAsync(45_000);
			expect(s.lock, name).not.toHaveBeenCalled();
		}
	});

	it('never locks with 0 minutes, nor when there is nothing to lock', async () => {
		const never = setup({ autoLockMinutes: 0, lockOnSystemLock: false });
		const nothing = setup({ autoLockMinutes: 1, lockOnSystemLock: true }, () => false);
		running.push(never.autoLock, nothing.autoLock);
		await vi.advanceTimersByTimeAsync(120 * MINUTE);
		nothing.autoLock.systemLocked();
		expect(never.lock).not.toHaveBeenCalled();
		expect(nothing.lock).not.toHaveBeenCalled();
	});

	it('locks at once when the page comes back after longer than the limit', async () => {
		const back = setup({ autoLockMinutes: 5, lockOnSystemLock: false });
		running.push(back.autoLock);
		back.setVisible(false);
		await vi.advanceTimersByTimeAsync(2 * MINUTE);
		back.setVisible(true); // two minutes away: counted as activity
		await vi.advanceTimersByTimeAsync(4 * MINUTE);
		expect(back.lock).not.toHaveBeenCalled();
		back.setVisible(false);
		vi.setSystemTime(Date.now() + 6 * MINUTE); // hidden pages get no timers: only the clock moves
		back.setVisible(true);
		expect(back.lock).toHaveBeenCalledTimes(1);
		expect(back.reasons).toEqual(['Locking Quorv: away for more than 5 minutes']);
	});

	it('locks on "system-locked" only while lockOnSystemLock is on', () => {
		const settings = { autoLockMinutes: 0, lockOnSystemLock: false };
		const s = setup(settings);
		running.push(s.autoLock);
		s.autoLock.systemLocked();
		expect(s.lock).not.toHaveBeenCalled();
		settings.lockOnSystemLock = true;
		s.autoLock.systemLocked();
		expect(s.lock).toHaveBeenCalledTimes(1);
		expect(s.reasons).toEqual(['Locking Quorv: the computer locked']);
	});

	it('logs a failed lock and stays usable', async () => {
		const errors: unknown[][] = [];
		const again = startAutoLock({
			target: new EventTarget(),
			visibility: Object.assign(new EventTarget(), { visibilityState: 'visible' as DocumentVisibilityState }),
			settings: { autoLockMinutes: 0, lockOnSystemLock: true },
			canLock: () => true,
			lock: () => Promise.reject(new Error('busy')),
			log: { info: () => {}, error: (...args: unknown[]) => errors.push(args) }
		});
		running.push(again);
		again.systemLocked();
		await vi.advanceTimersByTimeAsync(0);
		expect(errors[0]?.[0]).toBe('Auto-lock failed:');
		again.systemLocked();
		await vi.advanceTimersByTimeAsync(0);
		expect(errors).toHaveLength(2);
	});
});
