import { describe, expect, it } from 'vitest';
import { desktopCommands } from './commands';
import { MAX_CONTACTS, TouchContacts, touchStateFromEvent } from './touch-contacts';

describe('fingers as touch contacts', () => {
	it('gives every frame all fingers on the screen, the changed one with its action', () => {
		const fingers = new TouchContacts();
		expect(fingers.down(7, 10, 20)).toEqual([{ contactId: 0, x: 10, y: 20, action: 'down' }]);
		expect(fingers.down(9, 300, 40)).toEqual([
			{ contactId: 0, x: 10, y: 20, action: 'move' },
			{ contactId: 1, x: 300, y: 40, action: 'down' }
		]);
		expect(fingers.move(7, 15, 25)).toBe(true);
		expect(fingers.move(9, 310, 45)).toBe(true);
		expect(fingers.flush()).toEqual([
			{ contactId: 0, x: 15, y: 25, action: 'move' },
			{ contactId: 1, x: 310, y: 45, action: 'move' }
		]);
		expect(fingers.flush()).toBeNull();
		expect(fingers.up(7, 16, 26)).toEqual([
			{ contactId: 0, x: 16, y: 26, action: 'up' },
			{ contactId: 1, x: 310, y: 45, action: 'move' }
		]);
		expect(fingers.up(9, null, null, true)).toEqual([{ contactId: 1, x: 310, y: 45, action: 'cancel' }]);
		expect(fingers.size).toBe(0);
	});

	it('gives a new finger the lowest free contact id', () => {
		const fingers = new TouchContacts();
		fingers.down(1, 0, 0);
		fingers.down(2, 0, 0);
		fingers.down(3, 0, 0);
		fingers.up(2, 0, 0);
		expect(fingers.down(4, 5, 5)?.find((c) => c.action === 'down')?.contactId).toBe(1);
		expect(fingers.down(5, 5, 5)?.find((c) => c.action === 'down')?.contactId).toBe(3);
	});

	it('takes no more than ten fingers, no finger twice, and nothing of pointers it does not hold', () => {
		const fingers = new TouchContacts();
		for (let p = 0; p < MAX_CONTACTS; p++) expect(fingers.down(p, p, p)).not.toBeNull();
		expect(fingers.down(99, 1, 1)).toBeNull();
		expect(fingers.down(3, 1, 1)).toBeNull();
		expect(fingers.move(99, 1, 1)).toBe(false);
		expect(fingers.up(99, 1, 1)).toBeNull();
		expect(fingers.size).toBe(MAX_CONTACTS);
		fingers.clear();
		expect(fingers.size).toBe(0);
		expect(fingers.flush()).toBeNull();
	});

	it('sends nothing for a move that stays in place', () => {
		const fingers = new TouchContacts();
		fingers.down(1, 4, 4);
		fingers.move(1, 4, 4);
		expect(fingers.flush()).toBeNull();
	});

	it.each([
		[{ state: 'ready' }, 'ready'],
		[{ state: 'suspended' }, 'suspended'],
		[{ state: 'closed' }, 'closed'],
		[{ state: 'open' }, null],
		['ready', null],
		[null, null]
	])('reads the channel state %j as %j', (payload, state) => {
		expect(touchStateFromEvent(payload)).toBe(state);
	});

	it('sends a frame as rdp_touch in order with the other input', async () => {
		const calls: unknown[] = [];
		const commands = desktopCommands('rdp', 'tab-1', (cmd, args) => {
			calls.push([cmd, args]);
			return Promise.resolve(null);
		});
		await commands.touch([{ contactId: 0, x: 1, y: 2, action: 'down' }]);
		expect(calls).toEqual([['rdp_touch', { id: 'tab-1', contacts: [{ contactId: 0, x: 1, y: 2, action: 'down' }] }]]);
	});
});
