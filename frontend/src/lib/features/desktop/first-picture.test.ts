import { describe, expect, it, vi } from 'vitest';
import { firstPictureShown, forgetFirstPicture, onFirstPicture } from './first-picture';

describe('first picture', () => {
	it('runs what waits once, for its own tab only, and never after the tab was forgotten', () => {
		const a = vi.fn();
		const b = vi.fn();
		onFirstPicture('a', a);
		onFirstPicture('b', b);
		firstPictureShown('a');
		firstPictureShown('a');
		expect(a).toHaveBeenCalledTimes(1);
		expect(b).not.toHaveBeenCalled();
		forgetFirstPicture('b');
		firstPictureShown('b');
		expect(b).not.toHaveBeenCalled();
	});
});
