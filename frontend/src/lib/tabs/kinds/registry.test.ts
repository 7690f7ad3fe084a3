import { describe, expect, it } from 'vitest';
import { tabKinds } from './index';

describe('the tab kind registry', () => {
	it('holds every kind file under its type, and each opens tabs of that type', () => {
		expect(Object.keys(tabKinds)).toEqual(expect.arrayContaining(['local', 'rdp', 'ssh', 'vnc']));
		for (const [type, kind] of Object.entries(tabKinds)) {
			expect(kind.open('t1', {}).type).toBe(type);
			expect(typeof kind.view).toBe('function');
			expect(kind.title).not.toBe('');
			expect(kind.icon).toBeTruthy();
		}
	});
});
