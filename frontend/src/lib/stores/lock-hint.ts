// What the last start of this page found at the vault, kept in local storage: whether it stopped at
// the lock screen, and whether a master password was set. The next start shows the lock screen at
// once from it, instead of after the automatic unlock's key derivation (a quarter of a second of
// Argon2id), and asks the back end afterwards. Only what is drawn first depends on it: the back
// end's answers decide and correct the screen, so a stale or altered hint costs one redraw.
const KEY = 'quorv-lock-hint';

export interface LockHint {
	/** The automatic unlock did not open the vault: the lock screen was shown. */
	lockScreen: boolean;
	/** A master password was set. */
	masterPassword: boolean;
}

function storage(): Storage | null {
	try {
		return typeof localStorage === 'undefined' ? null : localStorage;
	} catch {
		return null;
	}
}

/** The last start's hint, or null when there is none (or it cannot be read). */
export function readLockHint(): LockHint | null {
	try {
		const value: unknown = JSON.parse(storage()?.getItem(KEY) ?? 'null');
		if (typeof value !== 'object' || value === null) return null;
		const { lockScreen, masterPassword } = value as Record<string, unknown>;
		if (typeof lockScreen !== 'boolean' || typeof masterPassword !== 'boolean') return null;
		return { lockScreen, masterPassword };
	} catch {
		return null;
	}
}

/** Keeps what this start found for the next one. */
export function rememberLockHint(change: Partial<LockHint>): void {
	const next = { ...(readLockHint() ?? { lockScreen: false, masterPassword: false }), ...change };
	try {
		storage()?.setItem(KEY, JSON.stringify(next));
	} catch {
		// A full or unavailable storage only costs the next start its early lock screen.
	}
}

/**
 * Resolves once the splash has gone (the page shell removes it when its fade ends) and the page has
 * drawn the frame after it, or after `limitMs` at the latest; at once where there is no page.
 */
export function afterSplash(limitMs = 1000): Promise<void> {
	if (typeof document === 'undefined' || typeof requestAnimationFrame === 'undefined') return Promise.resolve();
	return new Promise((resolve) => {
		let ended = false;
		const end = () => {
			if (ended) return;
			ended = true;
			observer?.disconnect();
			clearTimeout(timer);
			requestAnimationFrame(() => setTimeout(resolve, 0));
		};
		const gone = () => !document.getElementById('preloader');
		const observer = gone() ? null : new MutationObserver(() => gone() && end());
		observer?.observe(document.body, { childList: true });
		const timer = setTimeout(end, limitMs);
		if (gone()) end();
	});
}
