import { describe, expect, it } from 'vitest';
import { groupRotatedFiles, rotatedBase } from './rotated';

const file = (path: string, modified = 0) => ({ path, size: 1, modified, open: false, link: false });

describe('rotated files', () => {
	it.each([
		['/var/log/app.log.1', '/var/log/app.log'],
		['/var/log/app.log.2.gz', '/var/log/app.log'],
		['/var/log/app.log-20240131', '/var/log/app.log'],
		['/var/log/app.log-20240131-1200', '/var/log/app.log'],
		['/var/log/app-2024-01-31.log', ''],
		['/var/log/app.2024-01-31T12:00:00', '/var/log/app'],
		['/var/log/app.log.1234567', ''],
		['/var/log/app.log', ''],
		['/var/log/syslog.3.xz', '/var/log/syslog'],
		['/data/.1', '']
	])('%s belongs to "%s"', (path, base) => {
		expect(rotatedBase(path)).toBe(base);
	});

	it('app.log, app.log.1 and app.log.2.gz form one group headed by app.log with 2 older files', () => {
		const groups = groupRotatedFiles([file('/l/app.log.2.gz', 1), file('/l/app.log', 3), file('/l/app.log.1', 2)]);
		expect(groups).toHaveLength(1);
		expect(groups[0].head.path).toBe('/l/app.log');
		expect(groups[0].older.map((f) => f.path)).toEqual(['/l/app.log.1', '/l/app.log.2.gz']);
	});

	it('two rotated files without their base are headed by the newest; one alone stands by itself', () => {
		const groups = groupRotatedFiles([file('/l/a.log.1', 5), file('/l/b.log.1', 1), file('/l/a.log.2', 9)]);
		expect(groups.map((g) => [g.head.path, g.older.map((f) => f.path)])).toEqual([
			['/l/a.log.2', ['/l/a.log.1']],
			['/l/b.log.1', []]
		]);
	});
});
