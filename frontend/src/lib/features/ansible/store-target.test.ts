import { describe, expect, it } from 'vitest';
import { targetOf } from './store.svelte';

describe('the run target of the engine picker’s choice', () => {
	it.each([
		[null, null],
		[{ kind: 'engine', engine: 'native' }, { type: 'local' }],
		[{ kind: 'engine', engine: 'wsl' }, { type: 'wsl' }],
		[{ kind: 'engine', engine: 'container' }, { type: 'container' }],
		[
			{ kind: 'ssh', id: 'c1' },
			{ type: 'ssh', connection_id: 'c1' }
		]
	] as const)('%j gives %j', (choice, target) => expect(targetOf(choice)).toEqual(target));
});
