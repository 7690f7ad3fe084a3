import { describe, expect, it } from 'vitest';
import { CommandError } from '$lib/ipc';
import type { OnExists } from '$lib/api/sftp';
import { TakenNames, type TakenReply } from './taken-names';

const taken = (name: string) => new CommandError('sftp_upload', `${name} already exists`, { takenName: name });

/** A target folder holding `names`: an attempt without leave to replace rejects on a taken name. */
function folder(names: string[]) {
	const tried: [string, OnExists][] = [];
	const put = (name: string) => async (onExists: OnExists) => {
		tried.push([name, onExists]);
		if (onExists === 'ask' && names.includes(name)) throw taken(name);
		return name;
	};
	return { tried, put };
}

describe('the answers for taken names of one batch', () => {
	it('asks for each taken name, and writes nothing where the answer is Cancel', async () => {
		const asked: string[] = [];
		const replies: TakenReply[] = [
			{ answer: 'cancel', all: false },
			{ answer: 'keepBoth', all: false }
		];
		const batch = new TakenNames(async (name) => (asked.push(name), replies.shift()!));
		const { tried, put } = folder(['a.txt', 'b.txt']);
		expect(await batch.run(put('a.txt'))).toBeNull();
		expect(await batch.run(put('new.txt'))).toBe('new.txt');
		expect(await batch.run(put('b.txt'))).toBe('b.txt');
		expect(asked).toEqual(['a.txt', 'b.txt']);
		expect(tried).toEqual([
			['a.txt', 'ask'],
			['new.txt', 'ask'],
			['b.txt', 'ask'],
			['b.txt', 'keepBoth']
		]);
	});

	it('asks once when the answer applies to all', async () => {
		let questions = 0;
		const batch = new TakenNames(async () => (questions++, { answer: 'replace', all: true }));
		const { tried, put } = folder(['a', 'b', 'c']);
		for (const name of ['a', 'b', 'c']) await batch.run(put(name));
		expect(questions).toBe(1);
		expect(tried.filter(([, how]) => how === 'replace').map(([n]) => n)).toEqual(['a', 'b', 'c']);
	});

	it('passes other failures on without asking', async () => {
		const batch = new TakenNames(async () => {
			throw new Error('asked');
		});
		await expect(
			batch.run(async () => {
				throw new CommandError('sftp_upload', 'Connection not found: c1');
			})
		).rejects.toThrow('Connection not found');
	});
});
