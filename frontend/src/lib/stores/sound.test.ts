import { afterEach, describe, expect, it, vi } from 'vitest';

const ENGINES = {
	'WebKitGTK window': {
		userAgent: 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15',
		platform: 'Linux x86_64'
	},
	'WebKit on a Mac': {
		userAgent:
			'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15',
		platform: 'MacIntel'
	},
	Chromium: {
		userAgent: 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36',
		platform: 'Linux x86_64'
	}
};

afterEach(() => {
	vi.unstubAllGlobals();
	vi.doUnmock('$lib/ipc');
	vi.resetModules();
});

describe('notification sound', () => {
	for (const [engine, nav] of Object.entries(ENGINES)) {
		it(`is played by the page in ${engine}, never handed to the back end`, async () => {
			const played: { src: string; volume: number }[] = [];
			class FakeAudio {
				volume = 1;
				currentTime = 5;
				constructor(readonly src: string) {}
				play() {
					played.push({ src: this.src, volume: this.volume });
					return Promise.resolve();
				}
			}
			vi.stubGlobal('window', {});
			vi.stubGlobal('navigator', nav);
			vi.stubGlobal('Audio', FakeAudio);
			const invoke = vi.fn(() => Promise.resolve(null));
			vi.doMock('$lib/ipc', async (original) => ({ ...(await original<typeof import('$lib/ipc')>()), invoke }));
			const { playNotification } = await import('./sound');
			playNotification();
			playNotification();
			await Promise.resolve();
			expect(played).toEqual([
				{ src: '/sounds/notification.wav', volume: 0.4 },
				{ src: '/sounds/notification.wav', volume: 0.4 }
			]);
			expect(invoke).not.toHaveBeenCalled();
		});
	}
});
