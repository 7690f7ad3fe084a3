// Application and window commands: close-to-tray flag, notification sound, quit, update check.
import * as commands from '$lib/api/generated/commands';
import type { UpdateInfo } from '$lib/api/generated/contract';

/** A newer release the release feed names (a download link). */
export type MobileUpdate = UpdateInfo;

export const setCloseToTray = (enabled: boolean) => commands.setCloseToTray({ enabled });
export const getCloseToTray = () => commands.getCloseToTray();
/** The browser's clipboard text, for the remote desktops of a browser page. */
export const pageClipboardOffer = (text: string) => commands.pageClipboardOffer({ text });
/** The page's preferences as the back end keeps them for every page of this home (null: none yet). */
export const uiSettingsGet = () => commands.uiSettingsGet();
export const uiSettingsSet = (text: string, savedAt: number) => commands.uiSettingsSet({ text, savedAt });
export const playNotificationSound = (volume: number) => commands.playNotificationSound({ volume });
export const quitApp = () => commands.quitApp();
export const webviewRefocus = () => commands.webviewRefocus();
export const appUpdateCheck = () => commands.appUpdateCheck();

// The local X server, the problem report and starting with the system.
export const x11serverStatus = () => commands.x11serverStatus();
export const x11serverInstall = () => commands.x11serverInstall();
export const x11serverCancel = () => commands.x11serverCancel();
export const x11serverRemove = () => commands.x11serverRemove();
export const reportPrepare = (privateTexts: { text: string; label: string }[]) =>
	commands.reportPrepare({ private: privateTexts });
export const reportReveal = () => commands.reportReveal();
export const autostartEnable = () => commands.autostartEnable();
export const autostartDisable = () => commands.autostartDisable();
