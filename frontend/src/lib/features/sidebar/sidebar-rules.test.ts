import { describe, expect, it } from 'vitest';
import type { SavedSession, SessionFolder } from '$lib/api/sessions';
import {
	clampWidth,
	draggedSessions,
	dropChanges,
	folderMoveTargets,
	readWidth,
	widthAfterKey,
	withRecent
} from './sidebar-rules';

const folder = (id: string, parent_id: string | null = null, vault_id: string | null = null): SessionFolder => ({
	id,
	name: id,
	parent_id,
	vault_id
});
const session = (id: string, folder_id: string | null): SavedSession => ({
	id,
	name: id,
	host: 'h',
	port: 22,
	username: 'u',
	auth_method: { type: 'Agent' },
	tags: [],
	folder_id,
	vault_id: null
});

describe('sidebar rules', () => {
	it.each([
		[null, 240],
		['300', 300],
		['160', 160],
		['600', 600],
		['159', 240],
		['601', 240],
		['wide', 240],
		['', 240]
	])('reads the stored width %s as %i', (text, width) => expect(readWidth(text)).toBe(width));

	it.each([
		[240, 'ArrowLeft', 224],
		[240, 'ArrowRight', 256],
		[170, 'ArrowLeft', 160],
		[590, 'ArrowRight', 600],
		[300, 'Home', 160],
		[300, 'End', 600],
		[300, 'a', null]
	])('moves %i with %s to %s', (width, key, expected) => expect(widthAfterKey(width, key)).toBe(expected));

	it('rounds and clamps a dragged width', () => {
		expect(clampWidth(100)).toBe(160);
		expect(clampWidth(333.6)).toBe(334);
		expect(clampWidth(900)).toBe(600);
	});

	it('offers a folder every folder of its vault but itself and its descendants, even through a loop', () => {
		const folders = [
			folder('a'),
			folder('b', 'a'),
			folder('c', 'b'),
			folder('d'),
			folder('e', null, 'v1'),
			folder('x', 'y'),
			folder('y', 'x')
		];
		expect(folderMoveTargets(folders[0], folders).map((f) => f.id)).toEqual(['d', 'x', 'y']);
		expect(folderMoveTargets(folders[2], folders).map((f) => f.id)).toEqual(['a', 'b', 'd', 'x', 'y']);
		expect(folderMoveTargets(folders[5], folders).map((f) => f.id)).toEqual(['a', 'b', 'c', 'd']);
	});

	it('keeps the recent list unique, most recent first, at most eight', () => {
		expect(withRecent(['a', 'b', 'c'], 'b')).toEqual(['b', 'a', 'c']);
		expect(withRecent(['1', '2', '3', '4', '5', '6', '7', '8'], '9')).toEqual(['9', '1', '2', '3', '4', '5', '6', '7']);
	});

	it('moves the whole selection when the dragged session is part of it, and only when something changes', () => {
		expect(draggedSessions('a', ['b', 'a'])).toEqual(['b', 'a']);
		expect(draggedSessions('c', ['b', 'a'])).toEqual(['c']);
		const sessions = [session('a', 'f'), session('b', null)];
		expect(dropChanges(['a'], 'f', sessions)).toBe(false);
		expect(dropChanges(['a', 'b'], 'f', sessions)).toBe(true);
		expect(dropChanges(['b'], null, sessions)).toBe(false);
	});
});
