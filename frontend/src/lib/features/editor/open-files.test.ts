import { describe, expect, it } from 'vitest';
import { closeFile, isChanged, openFile, readFileToOpen, type OpenFile } from './open-files';

const file = (path: string, connectionId = 'c1') => ({
	connectionId,
	path,
	filename: path.split('/').pop()!,
	content: 'x'
});

describe('open files of the editor window', () => {
	it('opens a file once; opening it again only selects it', () => {
		let files: OpenFile[] = [];
		({ files } = openFile(files, file('/etc/hosts')));
		({ files } = openFile(files, file('/srv/main.tf')));
		const again = openFile(files, file('/etc/hosts'));
		expect(again.files).toHaveLength(2);
		expect(again.selected).toBe('c1:/etc/hosts');
		expect(openFile(files, file('/etc/hosts', 'c2')).files).toHaveLength(3);
		expect(files[1].mode).toBe('hcl');
	});

	it('closing selects the file at the same position, else the last; the last close leaves none', () => {
		let files: OpenFile[] = [];
		for (const p of ['/a', '/b', '/c']) ({ files } = openFile(files, file(p)));
		let result = closeFile(files, 'c1:/b');
		expect(result.selected).toBe('c1:/c');
		result = closeFile(result.files, 'c1:/c');
		expect(result.selected).toBe('c1:/a');
		result = closeFile(result.files, 'c1:/a');
		expect(result).toEqual({ files: [], selected: null });
	});

	it('flags a file whose text differs from the loaded text', () => {
		const { files } = openFile([], file('/a'));
		expect(isChanged(files[0])).toBe(false);
		expect(isChanged({ ...files[0], content: 'y' })).toBe(true);
	});

	it('reads the handed-over record, naming the file after its path when it has no name', () => {
		expect(readFileToOpen({ connectionId: 'c', path: '/x/y.yml', filename: '', content: 'a: 1' })).toEqual({
			connectionId: 'c',
			path: '/x/y.yml',
			filename: 'y.yml',
			content: 'a: 1'
		});
		expect(readFileToOpen(null)).toBeNull();
	});
});
