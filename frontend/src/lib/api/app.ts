// Application and window commands: close-to-tray flag, notification sound, quit, update check.
import { invoke } from '$lib/ipc';
import type { UpdateInfo } from '$lib/api/generated/contract';

/** A newer release the release feed names (a download link). */
export type MobileUpdate = UpdateInfo;

export const setCloseToTray = (enabled: boolean) => invoke('set_close_to_tray', { enabled });
export const getCloseToTray = () => invoke('get_close_to_tray');
export const playNotificationSound = (volume: number) => invoke('play_notification_sound', { volume });
export const quitApp = () => invoke('quit_app');
export const webviewRefocus = () => invoke('webview_refocus');
export const appUpdateCheck = () => invoke('app_update_check');

// The local X server, the problem report and starting with the system.
export const x11serverStatus = () => invoke('x11server_status');
export const x11serverInstall = () => invoke('x11server_install');
export const x11serverCancel = () => invoke('x11server_cancel');
export const x11serverRemove = () => invoke('x11server_remove');
export const reportPrepare = (privateTexts: { text: string; label: string }[]) =>
	invoke('report_prepare', { private: privateTexts });
export const reportReveal = () => invoke('report_reveal');
export const autostartEnable = () => invoke('plugin:autostart|enable');
export const autostartDisable = () => invoke('plugin:autostart|disable');
