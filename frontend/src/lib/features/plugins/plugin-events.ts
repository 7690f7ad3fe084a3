// The plugin events that concern the whole window: a plugin's notice becomes a toast at its level,
// headed by the plugin's name, and a hook that failed says so and refreshes the plugin list.
import { translate } from '$lib/i18n/catalogue.svelte';
import { listen, type UnlistenFn } from '$lib/ipc';
import { toast } from '$lib/stores/toasts.svelte';
import { noticeLevel, noticeText } from './plugin-rules';
import { pluginList } from './plugins.svelte';

export function listenForPluginEvents(): Promise<UnlistenFn>[] {
	return [
		listen('plugin-notify', (event) => {
			const notice = event.payload;
			if (typeof notice?.message !== 'string') return;
			toast(noticeText(notice, pluginList.plugins), noticeLevel(notice.level), 6000);
		}),
		listen('plugin-status-update', (event) => {
			const update = event.payload;
			toast(translate('plugin.hook_failed', { id: update?.pluginId ?? '', msg: update?.message ?? '' }), 'error');
			void pluginList.load();
		})
	];
}
