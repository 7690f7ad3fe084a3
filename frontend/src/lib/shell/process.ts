// Restarting and leaving the application.
import { nativeCall } from './native';

export const relaunch = () =>
	nativeCall('plugin:process|restart', {}, () => {
		location.reload();
		return null;
	});

export const exit = (code = 0) =>
	nativeCall('plugin:process|exit', { code }, () => {
		window.close();
		return null;
	});
