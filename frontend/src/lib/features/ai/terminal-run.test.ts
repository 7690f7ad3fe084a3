import { describe, expect, it } from 'vitest';
import { MAX_CHECKS, runInTerminal, type RunDeps } from './terminal-run';

/** A terminal whose output arrives at given checks (check number → chunks). */
function terminal(script: Record<number, string[]>) {
	let onChunk: (chunk: string) => void = () => {};
	let checks = 0;
	const written: string[] = [];
	let listening = false;
	const deps: RunDeps = {
		listen: async (_target, handler) => {
			onChunk = handler;
			listening = true;
			return () => (listening = false);
		},
		write: async (_target, text) => written.push(text),
		sleep: async () => {
			for (const chunk of script[checks] ?? []) onChunk(chunk);
			checks += 1;
		}
	};
	return { deps, written, checks: () => checks, listening: () => listening };
}

describe('running a command in a terminal', () => {
	it('types the command with a line break and stops two quiet checks after the output', async () => {
		const term = terminal({ 0: ['$ uptime\r\n'], 2: [' up 3 days\r\n', '$ '] });
		const output = await runInTerminal({ kind: 'local', id: 't' }, 'uptime', term.deps);
		expect(term.written).toEqual(['uptime\n']);
		expect(output).toBe('up 3 days');
		expect(term.checks()).toBe(5);
		expect(term.listening()).toBe(false);
	});

	it('gives up after the last check when nothing comes', async () => {
		const term = terminal({});
		expect(await runInTerminal({ kind: 'ssh', id: 'c' }, 'sleep 99', term.deps)).toBe('(no output)');
		expect(term.checks()).toBe(MAX_CHECKS);
	});
});
