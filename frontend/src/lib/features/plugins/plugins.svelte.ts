// The installed plugins as the Plugins page and the plugins panel show them, and what switching
// one on, discovering new ones and reloading do. A plugin is only ever granted permissions after
// the user has seen them listed and agreed; refusing loads it with none.
import * as api from '$lib/api/plugins';
import type { PluginInfo, PluginManifest, PluginPermission } from '$lib/api/generated/contract';
import { translate } from '$lib/i18n/catalogue.svelte';
import { errorText } from '$lib/ipc';
import { choose } from '$lib/stores/confirm.svelte';
import { toast } from '$lib/stores/toasts.svelte';
import { declaredPermissions, grantAfterAnswer, newlyDiscovered, switchedOn } from './plugin-rules';

/** Asks whether `manifest` may have the permissions it declares: "Allow" grants them, "Load
 * without permissions" grants none, and closing the question answers null (nothing is to change).
 * A plugin that declares none is granted nothing without a question. */
export async function askForGrant(manifest: PluginManifest): Promise<PluginPermission[] | null> {
	const declared = declaredPermissions(manifest);
	if (declared.length === 0) return [];
	const lines = declared.map((p) => `• ${translate(`plugin.perm_${p}`)}`).join('\n');
	const choice = await choose(
		`${translate('plugin.consent_message', { name: manifest.name || manifest.id })}\n\n${lines}`,
		{
			title: translate('plugin.consent_title'),
			confirmLabel: translate('plugin.consent_allow'),
			cancelLabel: translate('plugin.consent_deny')
		}
	);
	if (choice === 'dismiss') return null;
	return grantAfterAnswer(manifest, choice === 'confirm');
}

export class PluginList {
	plugins = $state.raw<PluginInfo[]>([]);
	loaded = $state(false);
	loading = $state(false);
	discovering = $state(false);
	reloading = $state(false);
	/** Ids whose switch is being turned. */
	busy = $state.raw<ReadonlySet<string>>(new Set());

	async load(): Promise<void> {
		this.loading = true;
		try {
			this.plugins = await api.pluginList();
		} catch (error) {
			console.error('Failed to load plugins:', error);
		} finally {
			this.loading = false;
			this.loaded = true;
		}
	}

	/** Switched on: the user's grant is stored, then it loads; a closed question leaves it off.
	 * Off: stored disabled and unloaded. */
	async setEnabled(info: PluginInfo, enabled: boolean): Promise<void> {
		const id = info.manifest.id;
		this.busy = new Set([...this.busy, id]);
		try {
			if (enabled) {
				const granted = await askForGrant(info.manifest);
				if (granted === null) return;
				await api.pluginSetConfig({ id, enabled: true, grantedPermissions: granted });
				await api.pluginLoad(id);
			} else {
				await api.pluginSetConfig({ id, enabled: false, grantedPermissions: [] });
				await api.pluginUnload(id);
				// Loading a disabled plugin lists it as Disabled instead of dropping it from the list.
				await api.pluginLoad(id);
			}
		} catch (error) {
			toast(errorText(error) || translate('plugin.toggle_failed'), 'error');
		} finally {
			const rest = new Set(this.busy);
			rest.delete(id);
			this.busy = rest;
			await this.load();
		}
	}

	/** Finds the plugins of the plugins folder that are not listed, asks for each one's grant and
	 * loads it (a closed question stores it switched off, so it is listed as disabled; with
	 * `loadListed`, the listed ones found are loaded again too, on their stored grants); answers how
	 * many were new, or null after a failure (toasted). */
	async discover({ loadListed = false } = {}): Promise<number | null> {
		this.discovering = true;
		try {
			await this.load();
			const found = await api.pluginDiscover();
			const fresh = newlyDiscovered(found, this.plugins);
			for (const manifest of found) {
				const isNew = fresh.includes(manifest);
				if (!isNew && !loadListed) continue;
				if (isNew) {
					const granted = await askForGrant(manifest);
					await api.pluginSetConfig({
						id: manifest.id,
						enabled: granted !== null,
						grantedPermissions: granted ?? []
					});
				}
				try {
					await api.pluginLoad(manifest.id);
				} catch (error) {
					console.error(`Failed to load plugin ${manifest.id}:`, error);
					toast(errorText(error), 'error');
				}
			}
			await this.load();
			return fresh.length;
		} catch (error) {
			toast(errorText(error) || translate('plugin.discover_failed'), 'error');
			return null;
		} finally {
			this.discovering = false;
		}
	}

	/** Unloads and loads again every plugin that is not disabled; true when all went well. */
	async reloadAll(): Promise<boolean> {
		this.reloading = true;
		try {
			for (const info of this.plugins.filter(switchedOn)) await api.pluginReload(info.manifest.id);
			return true;
		} catch (error) {
			toast(errorText(error) || translate('plugin.reload_failed'), 'error');
			return false;
		} finally {
			this.reloading = false;
			await this.load();
		}
	}
}

/** The one list both plugin screens share. */
export const pluginList = new PluginList();
