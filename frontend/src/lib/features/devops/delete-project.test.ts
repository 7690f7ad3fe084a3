import { describe, expect, it } from 'vitest';
import { deleteThenReload } from './delete-project';

// A list whose reload clears its error, as the project stores' loadProjects does.
function list() {
	const page = { error: null as string | null, reloads: 0 };
	const reload = async () => {
		page.reloads += 1;
		page.error = null;
	};
	const fail = (text: string) => (page.error = text);
	return { page, reload, fail };
}

describe('deleteThenReload', () => {
	it('shows a failed delete after the list has been reloaded', async () => {
		const { page, reload, fail } = list();
		await deleteThenReload(
			() => Promise.reject(new Error('Permission denied')),
			reload,
			fail,
			(e) => (e as Error).message
		);
		expect(page).toEqual({ error: 'Permission denied', reloads: 1 });
	});

	it('reloads and shows nothing after a delete that worked', async () => {
		const { page, reload, fail } = list();
		page.error = 'an older failure';
		await deleteThenReload(() => Promise.resolve(null), reload, fail, String);
		expect(page).toEqual({ error: null, reloads: 1 });
	});
});
