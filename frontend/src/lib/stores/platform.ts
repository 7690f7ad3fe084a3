// Small platform tests shared by several screens, and the shortcut hint text.

interface NavigatorLike {
	platform?: string;
	userAgent?: string;
	userAgentData?: { platform?: string };
}

function nav(): NavigatorLike {
	return typeof navigator === 'undefined' ? {} : (navigator as unknown as NavigatorLike);
}

export function isMac(n: NavigatorLike = nav()): boolean {
	return /Mac|iPod|iPhone|iPad/.test(n.platform ?? '');
}

export function isWebKit(n: NavigatorLike = nav()): boolean {
	const ua = n.userAgent ?? '';
	return ua.includes('AppleWebKit') && !/Chrome|Chromium|Edg\//.test(ua);
}

export function isWindows(n: NavigatorLike = nav()): boolean {
	if (n.userAgentData?.platform) return n.userAgentData.platform === 'Windows';
	return (n.platform ?? '').includes('Win');
}

export function isMobile(n: NavigatorLike = nav()): boolean {
	return /Android|iPhone|iPad/i.test(n.userAgent ?? '');
}

export interface ShortcutKeys {
	key: string;
	mod?: boolean;
	alt?: boolean;
	shift?: boolean;
}

/** "Ctrl+Shift+P" elsewhere, "⇧⌘P" on a Mac. */
export function shortcutText(keys: ShortcutKeys, mac = isMac()): string {
	const key = keys.key.length === 1 ? keys.key.toUpperCase() : keys.key;
	if (mac) return `${keys.alt ? '⌥' : ''}${keys.shift ? '⇧' : ''}${keys.mod ? '⌘' : ''}${key}`;
	const parts: string[] = [];
	if (keys.mod) parts.push('Ctrl');
	if (keys.alt) parts.push('Alt');
	if (keys.shift) parts.push('Shift');
	parts.push(key);
	return parts.join('+');
}
