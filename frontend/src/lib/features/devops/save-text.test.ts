import { describe, expect, it } from 'vitest';
import { safeFileName } from './save-text';

describe('safeFileName', () => {
	it.each([
		['web.log', 'web.log'],
		['a/b\\c:d*e?f"g<h>i|j.log', 'a_b_c_d_e_f_g_h_i_j.log'],
		['tab\there\u0000\u001f\u007f\u009f.log', 'tab_here____.log'],
		['Grüße · 日志.log', 'Grüße · 日志.log'],
		['', '']
	])('%j becomes %j, one character for one', (name, safe) => {
		expect(safeFileName(name)).toBe(safe);
		expect([...safeFileName(name)].length).toBe([...name].length);
	});
});
