import { describe, expect, it } from 'vitest';
import { CommandError } from '$lib/ipc';
import { installDragRegions } from './drag-region';

/** A stand-in for an element: `closest` answers for the selectors it matches. */
const element = (matches: string[]) => ({
	closest: (selector: string) => (selector.split(', ').some((s) => matches.includes(s)) ? {} : null)
});
const region = element(['[data-quorv-drag-region]']);
const buttonInRegion = element(['[data-quorv-drag-region]', 'button']);
const outside = element([]);

function harness(answer: () => Promise<unknown> = () => Promise.resolve(null)) {
	const listeners = new Map<string, (event: MouseEvent) => void>();
	const doc = {
		addEventListener: (name: string, fn: (event: MouseEvent) => void) => listeners.set(name, fn),
		removeEventListener: (name: string) => listeners.delete(name)
	} as unknown as Document;
	const calls: string[] = [];
	installDragRegions(doc, {
		startDragging: () => (calls.push('drag'), answer()),
		toggleMaximize: () => (calls.push('maximize'), answer())
	});
	const fire = (name: string, event: Record<string, unknown>) =>
		listeners.get(name)?.({ button: 0, buttons: 1, clientX: 0, clientY: 0, ...event } as unknown as MouseEvent);
	return { calls, fire };
}

type Step = [string, Record<string, unknown>];
const down = (target: unknown, detail = 1, extra: Record<string, unknown> = {}): Step => [
	'mousedown',
	{ target, detail, clientX: 10, clientY: 10, ...extra }
];
const move = (x: number, buttons = 1): Step => ['mousemove', { clientX: x, clientY: 10, buttons }];
const up: Step = ['mouseup', {}];

describe('title bar regions', () => {
	it.each<{ name: string; steps: Step[]; want: string[] }>([
		{ name: 'a press and a move drag the window', steps: [down(region), move(12), move(16)], want: ['drag'] },
		{ name: 'one drag for one press', steps: [down(region), move(16), move(30)], want: ['drag'] },
		{ name: 'a click alone does not drag', steps: [down(region), up], want: [] },
		{ name: 'a move after the release does not drag', steps: [down(region), up, move(40)], want: [] },
		{ name: 'a move without the button does not drag', steps: [down(region), move(40, 0), move(60)], want: [] },
		{ name: 'a double click maximises', steps: [down(region), up, down(region, 2), up], want: ['maximize'] },
		{ name: 'a third click does nothing', steps: [down(region, 3), move(40)], want: [] },
		{
			name: 'a button in the bar is left alone',
			steps: [down(buttonInRegion, 2), down(buttonInRegion), move(40)],
			want: []
		},
		{ name: 'outside the bar nothing happens', steps: [down(outside, 2), down(outside), move(40)], want: [] },
		{ name: 'the middle button does nothing', steps: [down(region, 2, { button: 1 })], want: [] }
	])('$name', ({ steps, want }) => {
		const { calls, fire } = harness();
		for (const [name, event] of steps) fire(name, event);
		expect(calls).toEqual(want);
	});

	it('stops asking once the window says it cannot move (a browser)', async () => {
		const { calls, fire } = harness(() =>
			Promise.reject(new CommandError('x', 'not available', { unavailable: true }))
		);
		fire(...down(region, 2));
		await Promise.resolve();
		await Promise.resolve();
		fire(...down(region));
		fire(...move(40));
		expect(calls).toEqual(['maximize']);
	});
});
