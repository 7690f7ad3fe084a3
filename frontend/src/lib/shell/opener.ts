// Opening addresses in the system browser.
import { nativeCall } from './native';

export const openUrl = (url: string) =>
	nativeCall('plugin:opener|open_url', { url }, () => {
		window.open(url, '_blank', 'noopener');
		return null;
	});
