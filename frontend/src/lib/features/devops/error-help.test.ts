import { describe, expect, it } from 'vitest';
import { errorHelp } from './error-help';

describe('error help', () => {
	it.each([
		[
			'permission denied while trying to connect to the Docker daemon socket at unix:///var/run/docker.sock',
			'help.docker_permission_title'
		],
		[
			'Podman is not listening: run systemctl --user enable --now podman.socket on the server',
			'help.podman_socket_title'
		],
		['sh: docker: not found', 'help.engine_missing_title'],
		['bash: podman: command not found', 'help.engine_missing_title'],
		['docker command not found', 'help.engine_missing_title'],
		['exec: no such file or directory: podman', 'help.engine_missing_title'],
		['podman version failed (exit 127)', 'help.engine_missing_title'],
		['Containers is turned off. Turn it on in Settings → DevOps.', 'help.tool_off_title'],
		['This host is read-only. Turn that off in its settings to make changes.', 'help.read_only_title'],
		['Could not reach the API server at https://10.0.0.1:6443', 'help.k8s_unreachable_title'],
		['Unauthorized (401)', 'help.k8s_unauthorized_title'],
		['pods is forbidden: User cannot list', 'help.k8s_forbidden_title'],
		['request failed (403)', 'help.k8s_forbidden_title'],
		['Docker responded with status code 500: boom', 'help.generic_title'],
		['docker is installed but not found the image', 'help.generic_title']
	])('"%s" gives %s', (error, title) => {
		expect(errorHelp(error).title).toBe(title);
	});

	it('the first matching rule decides', () => {
		// Read-only and permission both match: the permission rule comes first.
		expect(errorHelp('read-only: permission denied on /var/run/docker.sock').title).toBe(
			'help.docker_permission_title'
		);
	});

	it('a refused Docker socket offers rootless Docker and the docker group, with its warning', () => {
		const help = errorHelp('Got permission denied ... /var/run/docker.sock');
		expect(help.body).toBe('help.docker_permission_body');
		expect(help.commands).toEqual([
			{ label: 'help.docker_rootless', command: 'dockerd-rootless-setuptool.sh install' },
			{ label: 'help.docker_group', command: 'sudo usermod -aG docker "$USER"', warning: 'help.docker_group_warning' }
		]);
	});

	it("Podman's socket help names this computer or the server, and the unit the error names", () => {
		const cases: [string, string, string][] = [
			[
				"Podman's API socket (/run/user/1000/podman/podman.sock) is not running. On this computer: systemctl --user enable --now podman.socket",
				'help.run_here',
				'systemctl --user enable --now podman.socket'
			],
			[
				"Podman's API socket (/run/podman/podman.sock) is not running. On this computer: systemctl enable --now podman.socket",
				'help.run_here',
				'systemctl enable --now podman.socket'
			],
			[
				"Podman's API socket (/run/podman/podman.sock) is not running. On the server: sudo systemctl enable --now podman.socket",
				'help.run_on_server',
				'sudo systemctl enable --now podman.socket'
			]
		];
		for (const [error, label, command] of cases) {
			const shown = errorHelp(error);
			expect(shown.title).toBe('help.podman_socket_title');
			expect(shown.commands).toEqual([{ label, command }]);
		}
	});

	it("Podman's socket help runs exactly the command the error names", () => {
		expect(errorHelp('run systemctl --user enable --now podman.socket').commands).toEqual([
			{ label: 'help.run_on_server', command: 'systemctl --user enable --now podman.socket' }
		]);
	});

	it('a switched-off tool shows the error itself', () => {
		expect(errorHelp('Containers is turned off.')).toMatchObject({ body: null, showError: true });
	});
});
