// The parts a DevOps page's store (OpenTofu, Ansible) shares: installing the tool with its log,
// loading the project list, and opening and closing a project. Each takes the store itself as the
// view it updates, so the page's state stays in the one store.
import { toolchainInstall } from '$lib/api/toolchain';
import { errorText, listen } from '$lib/ipc';

export interface ToolInstallView {
	installing: boolean;
	installLines: string[];
	installResult: boolean | null;
}

export interface ProjectListView<P> {
	projects: P[];
	project: P | null;
	error: string | null;
}

/** Installs `tool`, collecting its progress lines in `view`, then checks the tool again. */
export async function installToolWithLog(
	tool: 'tofu' | 'ansible',
	view: ToolInstallView,
	recheck: () => Promise<void>
): Promise<void> {
	view.installing = true;
	view.installLines = [];
	view.installResult = null;
	const stop = await listen(`toolchain-install-${tool}`, (event) => {
		if (!event.payload.done) view.installLines.push(event.payload.message);
	});
	try {
		const status = await toolchainInstall(tool);
		view.installResult = status.installed;
	} catch (e) {
		view.installLines.push(errorText(e));
		view.installResult = false;
	} finally {
		stop();
		view.installing = false;
	}
	await recheck();
}

/** Loads the project list into `view`; a failure is shown as the page's error. */
export async function loadProjectList<P>(view: ProjectListView<P>, list: () => Promise<P[]>): Promise<void> {
	try {
		view.projects = await list();
		view.error = null;
	} catch (e) {
		view.error = errorText(e);
	}
}

/** Opens a project into `view`, then runs `opened` (the page's own resets and loads). */
export async function openProjectInto<P>(
	view: ProjectListView<P>,
	openIt: () => Promise<P>,
	opened: () => Promise<void>
): Promise<void> {
	try {
		view.project = await openIt();
		await opened();
	} catch (e) {
		view.error = errorText(e);
	}
}
