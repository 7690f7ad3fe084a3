import { describe, expect, it } from 'vitest';
import { LogBuffer, MAX_LINES, MAX_SHOWN, cleanText, downloadText, highlightParts, shownLines } from './log-buffer';

const texts = (buffer: LogBuffer) => buffer.lines.map((line) => (line.header ? `# ${line.text}` : line.text));

describe('the log buffer', () => {
	it('shows nothing of a piece without a line feed until the line completes', () => {
		const buffer = new LogBuffer();
		expect(buffer.push('hal')).toBe(0);
		expect(buffer.lines).toEqual([]);
		expect(buffer.push('f a line\nnext')).toBe(1);
		expect(texts(buffer)).toEqual(['half a line']);
		expect(buffer.rest).toBe('next');
	});

	it('removes colour and title sequences and carriage returns', () => {
		expect(cleanText('\u001b[31mred\u001b[0m\r\n\u001b]0;title\u0007plain\u001b]2;t\u001b\\')).toBe('red\nplain');
		const buffer = new LogBuffer();
		buffer.push('a\r\nb\r\n');
		expect(texts(buffer)).toEqual(['a', 'b']);
	});

	it('shows bidirectional overrides and other controls as escapes, tabs as they are', () => {
		const buffer = new LogBuffer();
		buffer.push('user \u202eexe.txt\u202c ok\ttab\u0007bell\u0000\u200b\n\u0001header \u2066x\n');
		expect(texts(buffer)).toEqual([
			'user \\u{202E}exe.txt\\u{202C} ok\ttab\\x07bell\\0\\u{200B}',
			'# header \\u{2066}x'
		]);
	});

	it('marks header lines and drops the empty line before one', () => {
		const buffer = new LogBuffer();
		buffer.push('one\n\n\u0001==> /var/log/a.log <==\ntwo\n');
		buffer.push('\r\n\u0001The container is not running; nothing more will come.\r\n');
		expect(texts(buffer)).toEqual([
			'one',
			'# ==> /var/log/a.log <==',
			'two',
			'# The container is not running; nothing more will come.'
		]);
	});

	it('keeps the newest 50 000 of 50 001 lines', () => {
		const buffer = new LogBuffer();
		buffer.push(Array.from({ length: MAX_LINES + 1 }, (_, i) => `line ${i}\n`).join(''));
		expect(buffer.lines).toHaveLength(MAX_LINES);
		expect(buffer.lines[0].text).toBe('line 1');
		expect(buffer.lines.at(-1)?.text).toBe(`line ${MAX_LINES}`);
		expect(buffer.total).toBe(MAX_LINES + 1);
	});

	it('clear empties lines, rest and count', () => {
		const buffer = new LogBuffer();
		buffer.push('a\nb');
		buffer.clear();
		expect([buffer.lines, buffer.rest, buffer.total]).toEqual([[], '', 0]);
	});
});

describe('what the viewer shows', () => {
	const buffer = new LogBuffer();
	buffer.push('GET /a 200\nget /b 500\nPOST /c 200\n');

	it('counts matching lines case-insensitively and filters only when asked', () => {
		expect(shownLines(buffer.lines, 'get', false)).toMatchObject({ matches: 2, hidden: 0 });
		expect(shownLines(buffer.lines, 'get', false).lines).toHaveLength(3);
		expect(shownLines(buffer.lines, 'GET', true).lines.map((l) => l.text)).toEqual(['GET /a 200', 'get /b 500']);
		expect(shownLines(buffer.lines, '', true)).toMatchObject({ matches: 0 });
	});

	it('renders at most the last 4 000 and says how many are hidden', () => {
		const big = new LogBuffer();
		big.push(Array.from({ length: 4_010 }, (_, i) => `${i}\n`).join(''));
		const shown = shownLines(big.lines, '', false);
		expect(shown.lines).toHaveLength(MAX_SHOWN);
		expect(shown.hidden).toBe(10);
		expect(shown.lines[0].text).toBe('10');
	});

	it('marks every hit', () => {
		expect(highlightParts('Error: error here', 'error')).toEqual([
			{ text: 'Error', hit: true },
			{ text: ': ', hit: false },
			{ text: 'error', hit: true },
			{ text: ' here', hit: false }
		]);
		expect(highlightParts('', 'x')).toEqual([{ text: '', hit: false }]);
	});

	it('a pause keeps a copy while new lines keep counting', () => {
		const live = new LogBuffer();
		live.push('a\nb\n');
		const frozen = [...live.lines];
		const at = live.total;
		live.push('c\nd\ne\n');
		expect(frozen.map((l) => l.text)).toEqual(['a', 'b']);
		expect(live.total - at).toBe(3);
	});

	it('a download leaves header lines out, keeps the rest and ends with a line feed', () => {
		const log = new LogBuffer();
		log.push('\u0001==> /a <==\nfirst\nsecond\npartial');
		expect(downloadText(log.lines, log.rest)).toBe('first\nsecond\npartial\n');
		expect(downloadText([], '')).toBe('\n');
	});
});
