// The notification sound: the back end plays it inside a WebKit window on Linux and Windows,
// the page's own audio element everywhere else. Failures are ignored.
import { playNotificationSound } from '$lib/api/app';
import { isMac, isMobile, isWebKit } from './platform';

const VOLUME = 0.4;
let audio: HTMLAudioElement | null = null;

export function playNotification(): void {
	if (typeof window === 'undefined') return;
	if (isWebKit() && !isMac() && !isMobile()) {
		playNotificationSound(VOLUME).catch(() => {});
		return;
	}
	try {
		audio ??= new Audio('/sounds/notification.wav');
		audio.volume = VOLUME;
		audio.currentTime = 0;
		audio.play().catch(() => {});
	} catch {
		// No audio on this page.
	}
}
