// The notification sound, played by the page itself with its audio element in every engine and
// window (the native WebKitGTK window included): the back end has no sound of its own. A page
// that cannot play (no audio device, autoplay refused) stays silent; failures are ignored.
const VOLUME = 0.4;
const SOUND_URL = '/sounds/notification.wav';
let audio: HTMLAudioElement | null = null;

export function playNotification(): void {
	if (typeof window === 'undefined' || typeof Audio === 'undefined') return;
	try {
		audio ??= new Audio(SOUND_URL);
		audio.volume = VOLUME;
		audio.currentTime = 0;
		void audio.play()?.catch(() => {});
	} catch {
		// No audio on this page.
	}
}
