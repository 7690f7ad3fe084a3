// Application and window commands: close-to-tray flag, notification sound, quit, update check.
import { invoke } from '$lib/ipc';
import { replyAs } from './args';

export interface MobileUpdate {
	url: string;
	version: string;
	notes: string | null;
}

export const setCloseToTray = (enabled: boolean) => invoke('set_close_to_tray', { enabled });
export const getCloseToTray = () => invoke('get_close_to_tray');
export const playNotificationSound = (volume: number) => invoke('play_notification_sound', { volume });
export const quitApp = () => invoke('quit_app');
export const webviewRefocus = () => invoke('webview_refocus');
export const appUpdateCheck = () => replyAs<MobileUpdate | null>(invoke('app_update_check'));
