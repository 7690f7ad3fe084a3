// A shell inside a container: a local terminal tab running the engine program for a host on this
// computer (through the host's own socket when it names one); for a saved session's host, the
// session's connect flow running the engine's exec line; for a terminal tab's connection, a new
// connection with that tab's parameters running it.
import { containerApi, type ContainerHost, type ContainerInfo, type Engine } from '$lib/api/container';
import { sshConnect } from '$lib/api/ssh';
import { connectSessionShell } from '$lib/features/connect/connect-session.svelte';
import { translate } from '$lib/i18n/catalogue.svelte';
import { tabStore } from '$lib/stores/tabs.svelte';
import { shell } from '$lib/stores/ui.svelte';
import { ENGINE_NAMES, localShell } from './actions';

export async function openContainerShell(host: ContainerHost, engine: Engine, container: ContainerInfo): Promise<void> {
	const route = host.route;
	if (route.kind === 'direct') {
		shell.page = 'terminal';
		tabStore.openTab('local', {
			title: `${container.name} · ${ENGINE_NAMES[engine]}`,
			localCommand: localShell(engine, container.id, host.socketPath ?? '')
		});
		return;
	}
	const command = await containerApi.ctrShellCommand(engine, container.id);
	if (route.kind === 'session') {
		await connectSessionShell(route.sessionId, { command, title: `${container.name} · ${host.name}` });
		return;
	}
	const tab = tabStore.tabs.find((t) => t.type === 'ssh' && t.connectionId === route.connectionId);
	const params = tab?.type === 'ssh' ? tab.sshConnectParams : undefined;
	if (!tab || !params) throw new Error(translate('ctr.tab_gone'));
	const id = crypto.randomUUID();
	const next = { ...params, id, shell: command, injectColors: false };
	await sshConnect(next);
	shell.page = 'terminal';
	tabStore.openTab('ssh', { title: `${container.name} · ${tab.title}`, connectionId: id, sshConnectParams: next });
}
