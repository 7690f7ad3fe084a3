// Error help: which title, explanation and commands a failed DevOps operation is shown with. The
// error text, in lower case, is matched against the rules in order; the first match decides.

export interface HelpCommand {
	/** Catalogue key of the line above the command. */
	label: string;
	command: string;
	/** Catalogue key of a warning shown with it. */
	warning?: string;
}

export interface ErrorHelp {
	title: string;
	/** Catalogue key of the explanation; null: the error itself is the body (or there is none). */
	body: string | null;
	/** The error text shown as the body. */
	showError: boolean;
	commands: HelpCommand[];
}

export const PODMAN_SOCKET_COMMAND = 'systemctl --user enable --now podman.socket';
/** The command the error names to start Podman's socket: the user's unit or the system's. */
const PODMAN_SOCKET = /(?:sudo )?systemctl (?:--user )?enable --now podman\.socket/;
export const DOCKER_ROOTLESS_COMMAND = 'dockerd-rootless-setuptool.sh install';
export const DOCKER_GROUP_COMMAND = 'sudo usermod -aG docker "$USER"';

const help = (title: string, body: string | null, commands: HelpCommand[] = [], showError = false): ErrorHelp => ({
	title,
	body,
	showError,
	commands
});

function engineMissing(text: string): boolean {
	return (
		/(docker|podman)(: | )?(command )?not found/.test(text) ||
		/no such file or directory[\s\S]*(docker|podman)/.test(text) ||
		/exit (code )?127\b/.test(text)
	);
}

/** The help for `error`. */
export function errorHelp(error: string): ErrorHelp {
	const text = error.toLowerCase();
	if (text.includes('docker.sock') && text.includes('permission denied'))
		return help('help.docker_permission_title', 'help.docker_permission_body', [
			{ label: 'help.docker_rootless', command: DOCKER_ROOTLESS_COMMAND },
			{ label: 'help.docker_group', command: DOCKER_GROUP_COMMAND, warning: 'help.docker_group_warning' }
		]);
	const podman = PODMAN_SOCKET.exec(error);
	if (podman)
		return help('help.podman_socket_title', 'help.podman_socket_body', [
			{
				label: /on this computer:/i.test(error) ? 'help.run_here' : 'help.run_on_server',
				command: podman[0]
			}
		]);
	if (engineMissing(text)) return help('help.engine_missing_title', 'help.engine_missing_body');
	if (text.includes('is turned off')) return help('help.tool_off_title', null, [], true);
	if (text.includes('read-only')) return help('help.read_only_title', 'help.read_only_body');
	if (text.includes('could not reach the api server'))
		return help('help.k8s_unreachable_title', 'help.k8s_unreachable_body');
	if (text.includes('unauthorized') || text.includes('(401)'))
		return help('help.k8s_unauthorized_title', 'help.k8s_unauthorized_body');
	if (text.includes('forbidden') || text.includes('(403)'))
		return help('help.k8s_forbidden_title', 'help.k8s_forbidden_body');
	return help('help.generic_title', null);
}
