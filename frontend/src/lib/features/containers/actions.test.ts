import { describe, expect, it } from 'vitest';
import { canConfirm, textToType } from '$lib/components/placement';
import {
	composeDoneText,
	composeQuestion,
	containerQuestion,
	detailActions,
	localShell,
	resourceQuestion,
	SHELL_SCRIPT
} from './actions';

const t = (key: string, params?: Record<string, string | number>) => (params ? `${key}${JSON.stringify(params)}` : key);
const stack = { name: 'shop', workingDir: null, configFiles: [], services: ['db', 'web'], running: 2, total: 2 };
const typed = (q: { typeText?: string; items: string[] } | null, environment: string) =>
	q ? textToType(q.typeText, environment, q.items, 'server') : null;

describe('questions before actions', () => {
	it.each([
		['remove', 'none', 'ctr.remove_container_title', ''],
		['remove', 'production', 'ctr.remove_container_title', 'web'],
		['kill', 'none', 'ctr.kill_title', ''],
		['stop', 'production', 'ctr.action_title{"action":"ctr.stop"}', ''],
		['restart', 'production', 'ctr.action_title{"action":"ctr.restart"}', ''],
		['pause', 'production', 'ctr.action_title{"action":"ctr.pause"}', '']
	] as const)('%s on a %s host asks %s, typing "%s"', (action, environment, title, text) => {
		const question = containerQuestion(action, 'web', environment, t);
		expect(question?.title).toBe(title);
		expect(typed(question, environment)).toBe(text);
	});

	it.each([
		['stop', 'staging'],
		['start', 'production'],
		['unpause', 'production']
	] as const)('%s on a %s host runs at once', (action, environment) => {
		expect(containerQuestion(action, 'web', environment, t)).toBeNull();
	});

	it('down always asks, listing project / service, with its note', () => {
		const question = composeQuestion('down', stack, 'none', t);
		expect(question).toMatchObject({ items: ['shop / db', 'shop / web'], note: 'ctr.down_note' });
		expect(composeQuestion('stop', stack, 'none', t)).toBeNull();
		expect(typed(composeQuestion('stop', stack, 'production', t), 'production')).toBe('');
		expect(composeQuestion('up', stack, 'production', t)).toBeNull();
	});

	it('a volume cannot be removed without typing its name, also on other than production hosts', () => {
		const question = resourceQuestion('volume', 'data', t);
		const required = typed(question, 'none') ?? '';
		expect(required).toBe('data');
		expect(canConfirm(required, '')).toBe(false);
		expect(canConfirm(required, 'data')).toBe(true);
		expect(typed(resourceQuestion('image', 'busybox:1', t), 'none')).toBe('');
	});
});

describe('the detail pane and the shell', () => {
	it.each([
		['running', ['stop', 'restart', 'pause', 'kill']],
		['restarting', ['stop', 'restart']],
		['paused', ['unpause']],
		['exited', ['start']],
		['created', ['start']]
	])('%s offers %o', (state, actions) => {
		expect(detailActions(state)).toEqual(actions);
	});

	it('opens bash when the image has it, else sh', () => {
		expect(localShell('podman', 'web')).toEqual({
			program: 'podman',
			args: ['exec', '-it', 'web', 'sh', '-c', 'if command -v bash >/dev/null 2>&1; then exec bash; else exec sh; fi']
		});
	});

	it.each([
		['/run/user/1000/podman/podman.sock', 'unix:///run/user/1000/podman/podman.sock'],
		['/srv/my pods/50%/a#b?.sock', 'unix:///srv/my%20pods/50%25/a%23b%3F.sock']
	])('a Podman host with the socket %s runs its shell through that socket', (path, url) => {
		expect(localShell('podman', 'web', path)).toEqual({
			program: 'podman',
			args: ['--url', url, 'exec', '-it', 'web', 'sh', '-c', SHELL_SCRIPT]
		});
	});

	it('Docker and a Podman host without a socket of its own run the engine as it is', () => {
		expect(localShell('docker', 'web', '').args[0]).toBe('exec');
		expect(localShell('podman', 'web', '').args[0]).toBe('exec');
	});

	it('a compose toast ends with the last line of output', () => {
		expect(composeDoneText('up', 'shop', 'Creating web\n Started web \n\n', t)).toBe(
			'ctr.compose_done{"action":"ctr.compose_up","name":"shop"} — Started web'
		);
		expect(composeDoneText('pull', 'shop', '  \n', t)).toBe(
			'ctr.compose_done{"action":"ctr.compose_pull","name":"shop"}'
		);
	});
});
