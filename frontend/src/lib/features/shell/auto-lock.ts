// The inactivity lock: the vault locks after `autoLockMinutes` without keyboard, pointer, wheel or
// touch input, when the page comes back after being hidden longer than that, and when the
// computer locks (the "system-locked" event) while `lockOnSystemLock` is on.

export const ACTIVITY_EVENTS = ['pointerdown', 'pointermove', 'keydown', 'wheel', 'touchstart'] as const;
export const CHECK_INTERVAL_MS = 15_000;

export interface AutoLockDeps {
	/** Where activity is seen (the window). */
	target: EventTarget;
	/** Where visibility changes are seen and read (the document). */
	visibility: EventTarget & { visibilityState: DocumentVisibilityState };
	settings: { autoLockMinutes: number; lockOnSystemLock: boolean };
	/** True while there is something to lock: the vault is unlocked and an identity exists. */
	canLock: () => boolean;
	lock: () => Promise<void>;
	now?: () => number;
	log?: Pick<Console, 'info' | 'error'>;
}

export interface AutoLock {
	/** The "system-locked" event arrived. */
	systemLocked: () => void;
	stop: () => void;
}

export function startAutoLock(deps: AutoLockDeps): AutoLock {
	const now = deps.now ?? (() => Date.now());
	const log = deps.log ?? console;
	let lastActivity = now();
	let locking = false;

	const thresholdMs = () => {
		const minutes = Number(deps.settings.autoLockMinutes);
		return Number.isFinite(minutes) && minutes > 0 ? minutes * 60_000 : 0;
	};

	const lockFor = (reason: string) => {
		if (locking || !deps.canLock()) return;
		locking = true;
		log.info(`Locking Quorv: ${reason}`);
		deps
			.lock()
			.catch((error) => log.error('Auto-lock failed:', error))
			.finally(() => {
				locking = false;
				lastActivity = now();
			});
	};

	const onActivity = () => {
		lastActivity = now();
	};

	const check = () => {
		const limit = thresholdMs();
		if (limit > 0 && now() - lastActivity >= limit)
			lockFor(`${deps.settings.autoLockMinutes} minutes without activity`);
	};

	const onVisibility = () => {
		if (deps.visibility.visibilityState !== 'visible') return;
		const limit = thresholdMs();
		if (limit > 0 && now() - lastActivity >= limit)
			lockFor(`away for more than ${deps.settings.autoLockMinutes} minutes`);
		else onActivity();
	};

	const listenOptions: AddEventListenerOptions = { capture: true, passive: true };
	for (const name of ACTIVITY_EVENTS) deps.target.addEventListener(name, onActivity, listenOptions);
	deps.visibility.addEventListener('visibilitychange', onVisibility);
	const timer = setInterval(check, CHECK_INTERVAL_MS);

	return {
		systemLocked: () => {
			if (deps.settings.lockOnSystemLock) lockFor('the computer locked');
		},
		stop: () => {
			clearInterval(timer);
			for (const name of ACTIVITY_EVENTS) deps.target.removeEventListener(name, onActivity, listenOptions);
			deps.visibility.removeEventListener('visibilitychange', onVisibility);
		}
	};
}
