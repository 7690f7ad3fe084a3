import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setIpcClient } from '$lib/ipc';
import { createHarness, flush, type Harness } from '$lib/testing/fake-socket';
import { loadSettings, noteFeaturesSeen, settings, takeVaultSettings } from './settings.svelte';

class MemoryStorage {
	data = new Map<string, string>();
	getItem(key: string) {
		return this.data.get(key) ?? null;
	}
	setItem(key: string, value: string) {
		this.data.set(key, value);
	}
	removeItem(key: string) {
		this.data.delete(key);
	}
}

let storage: MemoryStorage;
let h: Harness;

beforeEach(() => {
	storage = new MemoryStorage();
	(globalThis as Record<string, unknown>).localStorage = storage;
	h = createHarness();
	setIpcClient(h.client);
});

afterEach(() => {
	setIpcClient(null);
	delete (globalThis as Record<string, unknown>).localStorage;
});

const stored = () => JSON.parse(storage.getItem('quorv-settings') ?? 'null');

describe('the settings store', () => {
	it('loads, removes the old password entry and saves a first record', () => {
		storage.setItem('quorv_saved_passwords', 'old');
		loadSettings();
		expect(storage.getItem('quorv_saved_passwords')).toBeNull();
		expect(stored().seenFeatures).toHaveLength(8);
		expect(settings.setupComplete).toBe(false);
	});

	it('records newly seen features and saves only when something was added', () => {
		storage.setItem('quorv-settings', JSON.stringify({ seenFeatures: ['vault'] }));
		loadSettings();
		noteFeaturesSeen(['vault']);
		expect(storage.getItem('quorv-settings')).toBe(JSON.stringify({ seenFeatures: ['vault'] }));
		noteFeaturesSeen(['vault', 'devops-notice']);
		expect(stored().seenFeatures).toEqual(['vault', 'devops-notice']);
	});

	it('takes over the vault values of the right type, saves them and pushes close-to-tray', async () => {
		storage.setItem('quorv-settings', JSON.stringify({ fontSize: 12 }));
		loadSettings();
		const done = takeVaultSettings();
		h.socket().open();
		const call = h.socket().lastInvoke();
		expect(call.cmd).toBe('vault_get_settings');
		h.socket().receive({
			t: 'resolve',
			id: call.id,
			value: { fontSize: 16, locale: 7, minimizeToTray: true, extra: 'x' }
		});
		await flush();
		const push = h.socket().lastInvoke();
		expect(push).toMatchObject({ cmd: 'set_close_to_tray', args: { enabled: true } });
		h.socket().receive({ t: 'resolve', id: push.id, value: null });
		await done;
		expect(settings.fontSize).toBe(16);
		expect(settings.locale).toBe('en');
		expect(stored()).toMatchObject({ fontSize: 16, minimizeToTray: true });
		expect(stored()).not.toHaveProperty('extra');
	});

	it('ignores a failing vault read', async () => {
		storage.setItem('quorv-settings', JSON.stringify({ fontSize: 12 }));
		loadSettings();
		const done = takeVaultSettings();
		h.socket().open();
		h.socket().receive({ t: 'reject', id: h.socket().lastInvoke().id, error: 'The vault is locked.' });
		await done;
		expect(settings.fontSize).toBe(12);
	});
});
