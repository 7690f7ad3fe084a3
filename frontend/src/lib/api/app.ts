// Application and window commands: close-to-tray flag, notification sound, quit, update check.
import { invoke } from '$lib/ipc';

export interface MobileUpdate {
	url: string;
	version: string;
	notes: string | null;
}

export const setCloseToTray = (enabled: boolean) => invoke<null>('set_close_to_tray', { enabled });
export const getCloseToTray = () => invoke<boolean>('get_close_to_tray');
export const playNotificationSound = (volume: number) => invoke<null>('play_notification_sound', { volume });
export const quitApp = () => invoke<null>('quit_app');
export const webviewRefocus = () => invoke<null>('webview_refocus');
export const appUpdateCheck = () => invoke<MobileUpdate | null>('app_update_check');
