import { describe, expect, it } from 'vitest';
import { handOff } from './unavailable';

describe('handing a saved session to the screen that handles it', () => {
	it('is unclaimed when nothing listens, so the caller can say the screen is missing', () => {
		expect(handOff(new EventTarget(), 'quorv:connect-session', { sessionId: 's1' })).toBe(false);
	});

	it('is unclaimed when a listener only looks at it', () => {
		const target = new EventTarget();
		const seen: unknown[] = [];
		target.addEventListener('quorv:edit-session', (event) => seen.push((event as CustomEvent).detail));
		expect(handOff(target, 'quorv:edit-session', { sessionId: 's2' })).toBe(false);
		expect(seen).toEqual([{ sessionId: 's2' }]);
	});

	it('is claimed when the handling screen calls preventDefault', () => {
		const target = new EventTarget();
		target.addEventListener('quorv:connect-session', (event) => event.preventDefault());
		expect(handOff(target, 'quorv:connect-session', { sessionId: 's3' })).toBe(true);
	});
});
