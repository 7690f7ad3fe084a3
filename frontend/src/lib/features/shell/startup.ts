// Start-up of the main window, in order; no step waits for the one before it, and a failing step
// does not stop the others. Ends with the "app-ready" signal that removes the splash.
import * as api from '$lib/api';
import { TOOL_PAGES } from '$lib/pages';
import { emit, errorText, invoke, ipc, listen } from '$lib/ipc';
import { translate } from '$lib/i18n/catalogue.svelte';
import { ask } from '$lib/stores/confirm.svelte';
import { isMac } from '$lib/stores/platform';
import {
	applyZoom,
	countLaunch,
	loadSettings,
	noteFeaturesSeen,
	pushCloseToTray,
	setSetting,
	settings,
	shareSettings,
	stepZoom
} from '$lib/stores/settings.svelte';
import { ai, initialiseAi, loadLocalAiSettings } from '$lib/stores/ai-settings.svelte';
import { tabStore } from '$lib/stores/tabs.svelte';
import { toast } from '$lib/stores/toasts.svelte';
import { openSettings, registerAction, runAction, shell } from '$lib/stores/ui.svelte';
import { initialiseVault, lockVault, vault } from '$lib/stores/vault.svelte';
import { installDragRegions } from '$lib/shell/drag-region';
import { installEdges, loadInstalledThemes } from '$lib/theme/theme.svelte';
import { startAutoLock } from './auto-lock';
import { onWindowCloseRequested, requestClose } from './close-flow';
import { menuCopy, menuPaste } from './edit-menu';
import { followRemoteClipboard } from '$lib/features/desktop/page-clipboard';
import { listenForNotices } from './notices';
import { listenForPluginEvents } from '$lib/features/plugins/plugin-events';
import { installSelectMenus } from './select-menu';
import { installShortcuts, type Shortcut } from './shortcuts';
import { sharing } from '$lib/features/sharing/sharing.svelte';
import { terminalReaders } from '$lib/features/terminal/readers';
import { desktopRendering } from '$lib/shell/software-gl';
import { updater } from './update-source';
import { openLocalTerminal } from '$lib/features/workspace/local-terminal';
import { offerAction } from '$lib/features/workspace/unavailable';

const FEATURE_NOTICES = [
	{ feature: 'devops', marker: 'devops-notice', key: 'devops.new_notice', delayMs: 2500 },
	{ feature: 'containers-k8s', marker: 'containers-k8s-notice', key: 'devops.containers_k8s_notice', delayMs: 3500 }
];

export function shortcutTable(): Shortcut[] {
	return [
		{ key: 't', mod: true, run: openLocalTerminal },
		{ key: 'n', mod: true, run: () => offerAction('newSession') },
		{ key: 'n', mod: true, shift: true, run: () => offerAction('quickConnect') },
		{ key: 'w', mod: true, shift: true, run: () => tabStore.activeTab && tabStore.closeTab(tabStore.activeTab.id) },
		{ key: 'Tab', mod: true, run: () => tabStore.cycle(1) },
		{ key: 'Tab', mod: true, shift: true, run: () => tabStore.cycle(-1) },
		{ key: ',', mod: true, run: () => runAction('settings') },
		{ key: 'p', mod: true, shift: true, run: () => (shell.paletteOpen = !shell.paletteOpen) },
		{ key: 'a', mod: true, shift: true, run: () => (shell.aiPanelOpen = !shell.aiPanelOpen) },
		{ key: '=', mod: true, run: () => stepZoom(1) },
		{ key: '+', mod: true, run: () => stepZoom(1) },
		{ key: '+', mod: true, shift: true, run: () => stepZoom(1) },
		{ key: '-', mod: true, run: () => stepZoom(-1) },
		{ key: '0', mod: true, run: () => stepZoom(0) }
	];
}

function showFeatureNotices(): void {
	if (!settings.setupComplete) return;
	for (const notice of FEATURE_NOTICES) {
		const seen = settings.seenFeatures;
		if (seen.includes(notice.feature) || seen.includes(notice.marker)) continue;
		// The pages are off until switched on: the notice offers the switches themselves.
		setTimeout(
			() =>
				toast(translate(notice.key), 'info', 12_000, {
					label: translate('devops.switch_on_here'),
					run: () => openSettings('devops')
				}),
			notice.delayMs
		);
		noteFeaturesSeen([notice.marker]);
	}
}

/** Exposes the stores and wrappers to scripts in the page (end-to-end tests drive the shell with it). */
function publishPageHooks(): void {
	(window as unknown as Record<string, unknown>).__quorv = {
		api,
		invoke,
		listen,
		emit,
		toast,
		ask,
		settings,
		setSetting,
		tabStore,
		shell,
		updater,
		ai,
		vault,
		terminals: terminalReaders,
		sharing,
		desktopRendering
	};
}

/** Tells the back end the settings it acts on itself: closing to the tray and the DevOps tools. */
function pushBackEndSettings(): void {
	void pushCloseToTray();
	for (const { id: tool } of TOOL_PAGES)
		api.devops.devopsSetEnabled(tool, settings.devopsTools.includes(tool)).catch(() => {});
}

/** Runs the start-up of the main window; returns the function that undoes what it installed. */
export function startMainWindow(): () => void {
	const cleanups: (() => void)[] = [];
	loadSettings();
	applyZoom();
	const autoLock = startAutoLock({
		target: window,
		visibility: document,
		settings,
		canLock: () => vault.hasIdentity && !vault.locked && !vault.unavailable,
		lock: lockVault
	});
	cleanups.push(autoLock.stop);
	countLaunch();
	void loadInstalledThemes();
	pushBackEndSettings();
	// Another page of this home (the window, a browser page) may have saved newer settings.
	void shareSettings().then((changed) => {
		if (!changed) return;
		applyZoom();
		pushBackEndSettings();
	});
	showFeatureNotices();
	loadLocalAiSettings();
	void initialiseAi();
	cleanups.push(registerAction('settings', () => (shell.settingsOpen = true)));
	cleanups.push(
		registerAction(
			'lockVault',
			() => void lockVault().catch((e) => toast(translate('toast.lock_failed', { error: errorText(e) }), 'error'))
		)
	);
	void checkVault();
	cleanups.push(installShortcuts(shortcutTable(), isMac()));
	cleanups.push(installSelectMenus());
	installEdges();

	cleanups.push(installDragRegions());
	cleanups.push(watchConnection());
	const subscriptions = [
		listenForNotices(),
		listen('app-quit-requested', () => void requestClose('quit')),
		Promise.resolve(followRemoteClipboard()),
		listen('menu-copy', () => void menuCopy().catch((e) => toast(errorText(e), 'error'))),
		listen('menu-paste', () => void menuPaste().catch((e) => toast(errorText(e), 'error'))),
		listen('window-close-requested', () => void onWindowCloseRequested()),
		listen('system-locked', () => autoLock.systemLocked()),
		...listenForPluginEvents()
	];
	cleanups.push(() =>
		subscriptions.forEach((s) =>
			s.then(
				(stop) => stop(),
				() => {}
			)
		)
	);
	void updater.startupCheck();
	cleanups.push(updater.startPeriodicCheck());
	publishPageHooks();
	signalReady();
	return () => cleanups.forEach((fn) => fn());
}

/** Asks for the vault state; a back end that cannot answer leaves the window usable without the vault. */
async function checkVault(): Promise<void> {
	try {
		await initialiseVault();
	} catch (error) {
		console.error('Failed to check vault state:', error);
		vault.unavailable = true;
		vault.checked = true;
	}
}

/** Mirrors the socket state into the shell store and says once when an open connection drops. */
function watchConnection(): () => void {
	const client = ipc();
	shell.connection = client.state;
	let wasOpen = client.state === 'open';
	let warned = false;
	return client.watchState((state) => {
		shell.connection = state;
		if (state === 'open') {
			wasOpen = true;
			warned = false;
		} else if (state === 'closed' && wasOpen && !warned) {
			warned = true;
			toast(translate('toast.connection_lost'), 'warning', 6000);
		}
	});
}

/** The editor window needs none of the main window's start-up, only the ready signal. */
export function startEditorWindow(): void {
	loadSettings();
	installDragRegions();
	publishPageHooks();
	signalReady();
}

function signalReady(): void {
	performance.mark?.('quorv-app-ready');
	document.documentElement.dataset.appReady = 'true';
	window.dispatchEvent(new CustomEvent('app-ready'));
}
