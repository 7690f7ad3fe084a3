import { describe, expect, it } from 'vitest';
import {
	OutputCounter,
	archiveOperationId,
	archivePercent,
	canExtract,
	compressFormats,
	countsAsFile
} from './archive-rules';

const formats = (tools: string[]) => compressFormats(tools).map((o) => o.extension);

describe('what the host tools allow', () => {
	it.each([
		[[], []],
		[['tar', 'gzip'], ['tar.gz']],
		[['gzip', 'bzip2', 'xz', 'zstd'], []],
		[
			['bsdtar', 'xz'],
			['tar.xz', 'zip']
		],
		[
			['tar', 'gzip', 'bzip2', 'xz', 'zstd', 'zip'],
			['tar.gz', 'tar.bz2', 'tar.xz', 'tar.zst', 'zip']
		],
		[['python3'], ['zip']],
		[['7za'], ['zip']],
		[['unzip'], []]
	])('with %j compress offers %j', (tools, offered) => expect(formats(tools)).toEqual(offered));

	it.each([
		['a.TAR.GZ', ['tar'], true],
		['a.tgz', ['bsdtar'], true],
		['a.tar', ['unzip'], false],
		['a.zip', ['unzip'], true],
		['a.Zip', ['python3'], true],
		['a.zip', ['tar'], false],
		['a.tar.zst', ['tar'], true],
		['a.gz', ['tar', 'gzip'], false],
		['notes.txt', ['tar', 'unzip'], false]
	])('extract of %s with %j: %s', (name, tools, offered) => expect(canExtract(name, tools)).toBe(offered));

	it('makes operation ids of milliseconds and six base-36 characters', () => {
		expect(archiveOperationId(1700000000123, () => 0)).toBe('archive-1700000000123-000000');
		expect(archiveOperationId(5, () => 0.999999)).toBe('archive-5-zzzzzz');
		expect(archiveOperationId()).toMatch(/^archive-\d+-[0-9a-z]{6}$/);
	});
});

describe('counting archiver output', () => {
	it.each([
		['tar', 'dir/file', true],
		['tar', '', false],
		['zip', '  adding: a.txt (deflated 40%)', true],
		['zip', 'UPDATING: a.txt', true],
		['zip', 'zip warning: name not matched', false],
		['unzip', '  inflating: a/b.txt', true],
		['unzip', '   creating: a/', true],
		['unzip', 'Archive:  x.zip', false],
		['7z', '+ a/b.txt', true],
		['7zz', '. a', true],
		['7za', 'Everything is Ok', false],
		['gzip', 'anything', false]
	])('%s counts %j: %s', (tool, line, counted) => expect(countsAsFile(tool, line)).toBe(counted));

	it('keeps a partial line for the next chunk and drops carriage returns', () => {
		const counter = new OutputCounter('tar');
		expect(counter.push('a/one\r\na/tw')).toBe(1);
		expect(counter.push('o\r\n   \r\n')).toBe(2);
		expect(counter.push('a/three')).toBe(2);
		expect(counter.push('\n')).toBe(3);
	});

	it('counts nothing for a tool it does not know', () => {
		const counter = new OutputCounter(null);
		expect(counter.push('a\nb\n')).toBe(0);
	});

	it.each([
		[0, 10, 0],
		[5, 10, 50],
		[1, 3, 33],
		[10, 10, 99],
		[12, 10, 99],
		[3, 0, 0]
	])('%d of %d files is %d percent', (done, total, percent) => expect(archivePercent(done, total)).toBe(percent));
});
