import { describe, expect, it } from 'vitest';
import { endMark, markAt, markLine, MAX_CHECKS, runInTerminal, type RunDeps } from './terminal-run';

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
		},
		nonce: () => '0a1b2c3d'
	};
	return { deps, written, checks: () => checks, listening: () => listening };
}

const MARK = '__QUORV_DONE_0a1b2c3d__';
const TYPED = `printf '\\n%s %s\\n' ${MARK} "$?"`;

describe('running a command in a terminal', () => {
	it('types the command, then the line that prints a one-time mark with the exit status', async () => {
		expect(endMark('0a1b2c3d')).toBe(MARK);
		expect(markLine(MARK)).toBe(TYPED);
		const term = terminal({ 0: ['$ uptime\r\n', ' up 3 days\r\n', `$ ${TYPED}\r\n`, `\r\n${MARK} 0\r\n$ `] });
		const run = await runInTerminal({ kind: 'local', id: 't' }, 'uptime', term.deps);
		expect(term.written).toEqual([`uptime\n${TYPED}\n`]);
		expect(run).toEqual({ output: 'up 3 days', finished: true });
		expect(term.checks()).toBe(1);
		expect(term.listening()).toBe(false);
	});

	it('keeps collecting through a quiet pause until the mark is printed', async () => {
		// `sleep 3; echo x`: the echoes come at once, then nothing for six checks, then the output.
		const term = terminal({
			0: ['$ sleep 3; echo x\r\n', `${TYPED}\r\n`],
			6: ['x\r\n', `$ ${TYPED}\r\n`],
			7: ['\r\n__QUORV_DONE_0a1b', `2c3d__ 0\r\n`, '$ ']
		});
		const run = await runInTerminal({ kind: 'ssh', id: 'c' }, 'sleep 3; echo x', term.deps);
		expect(run).toEqual({ output: 'x', finished: true });
		expect(term.checks()).toBe(8);
	});

	it('cuts the output at the mark and never takes the echoed mark line for it', async () => {
		const echoOnly = `\u001b[?2004h$ ${TYPED}\r\n`;
		expect(markAt(`$ ${TYPED}\n`, MARK)).toBe(-1);
		expect(markAt(`a\n${MARK} 127\nb`, MARK)).toBe(2);
		const term = terminal({ 0: [echoOnly, 'late line\r\n', `\r\n${MARK} 1\r\n`, 'after the mark\r\n'] });
		const run = await runInTerminal({ kind: 'local', id: 't' }, 'false', term.deps);
		expect(run).toEqual({ output: 'late line', finished: true });
	});

	it('says the command is still running when the mark has not come by the last check', async () => {
		const term = terminal({ 0: ['$ sleep 99\r\n', `${TYPED}\r\n`] });
		const run = await runInTerminal({ kind: 'ssh', id: 'c' }, 'sleep 99', term.deps);
		expect(run.finished).toBe(false);
		expect(run.output).not.toContain(MARK);
		expect(term.checks()).toBe(MAX_CHECKS);
		expect(term.listening()).toBe(false);
	});

	it('uses a new mark for every run', async () => {
		const written: string[] = [];
		const deps: RunDeps = {
			listen: async () => () => {},
			write: async (_t, text) => written.push(text),
			sleep: async () => {}
		};
		await runInTerminal({ kind: 'local', id: 't' }, 'a', deps);
		await runInTerminal({ kind: 'local', id: 't' }, 'a', deps);
		const marks = written.map((w) => /__QUORV_DONE_([0-9a-f]{8})__/.exec(w)?.[1]);
		expect(marks[0]).toBeTruthy();
		expect(marks[0]).not.toBe(marks[1]);
	});
});
