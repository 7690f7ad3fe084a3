import { describe, expect, it } from 'vitest';
import { DropUploader } from './drop-upload';
import { localBaseName } from './explorer-rules';

describe('uploads of dropped files', () => {
	it('uploads one after the other, goes on after a failure and lists once at the end', async () => {
		const log: string[] = [];
		let release: () => void = () => {};
		const uploader = new DropUploader();
		const batch = uploader.run(['/home/me/a.txt', 'C:\\Users\\me\\b c.txt', '/tmp/bad'], '/srv', {
			nameOf: localBaseName,
			upload: async (local, remote, name) => {
				log.push(`start ${remote}`);
				if (name === 'a.txt') await new Promise<void>((r) => (release = r));
				if (name === 'bad') throw new Error('IO error: nope');
				log.push(`end ${name}`);
			},
			failed: (e) => log.push(`failed ${(e as Error).message}`),
			finished: () => void log.push('listed')
		});
		await Promise.resolve();
		expect(log).toEqual(['start /srv/a.txt']);
		// A second drop while the batch runs does nothing.
		expect(
			await uploader.run(['/x'], '/srv', {
				nameOf: String,
				upload: async () => {},
				failed: () => {},
				finished: () => {}
			})
		).toBe(false);
		release();
		expect(await batch).toBe(true);
		expect(log).toEqual([
			'start /srv/a.txt',
			'end a.txt',
			'start /srv/b c.txt',
			'end b c.txt',
			'start /srv/bad',
			'failed IO error: nope',
			'listed'
		]);
	});
});
