// A Secret's YAML as the page first shows it: every value under `data` and `stringData`, and the
// last-applied-configuration annotation, replaced by eight bullets; and, once revealed, the values
// under `data` decoded from Base64 (UTF-8, or marked as binary). Works on the block-style text the
// back end writes, line by line: a value's continuation lines are the ones indented deeper than its key.

export const MASK = '••••••••';
export const LAST_APPLIED = 'kubectl.kubernetes.io/last-applied-configuration';

interface KeyLine {
	indent: number;
	key: string;
	/** The key as written (quotes kept). */
	rawKey: string;
	value: string;
}

const KEY_LINE = /^( *)("(?:[^"\\]|\\.)*"|'(?:[^']|'')*'|[^\s#'"-][^:]*?|-[^\s:][^:]*?) *:(?: +(.*))?$/;

function keyLine(line: string): KeyLine | null {
	const found = KEY_LINE.exec(line);
	if (!found) return null;
	return { indent: found[1].length, rawKey: found[2], key: unquote(found[2]), value: (found[3] ?? '').trim() };
}

const indentOf = (line: string) => line.length - line.trimStart().length;
const blank = (line: string) => line.trim() === '' || line.trimStart().startsWith('#');

/** A scalar as written: quotes removed (double-quoted escapes read as JSON reads them). */
export function unquote(text: string): string {
	const value = text.trim();
	if (value.length >= 2 && value.startsWith('"') && value.endsWith('"')) {
		try {
			return JSON.parse(value) as string;
		} catch {
			return value.slice(1, -1);
		}
	}
	if (value.length >= 2 && value.startsWith("'") && value.endsWith("'"))
		return value.slice(1, -1).replaceAll("''", "'");
	return value;
}

/** The index after the continuation lines of the value that starts on line `at` (indented `indent`). */
function valueEnd(lines: readonly string[], at: number, indent: number): number {
	let end = at + 1;
	while (end < lines.length && (blank(lines[end]) || indentOf(lines[end]) > indent)) end += 1;
	// Blank lines after the value belong to what follows.
	while (end > at + 1 && lines[end - 1].trim() === '') end -= 1;
	return end;
}

/** `yaml` with the Secret's values masked. */
export function maskSecretYaml(yaml: string): string {
	const lines = yaml.split('\n');
	const out: string[] = [];
	let top = '';
	let metaChild = '';
	for (let i = 0; i < lines.length; i++) {
		const line = lines[i];
		const parsed = blank(line) ? null : keyLine(line);
		if (!parsed) {
			out.push(line);
			continue;
		}
		if (parsed.indent === 0) {
			top = parsed.key;
			metaChild = '';
			if ((top === 'data' || top === 'stringData') && parsed.value !== '' && !parsed.value.startsWith('#')) {
				out.push(`${parsed.rawKey}: ${MASK}`);
				i = valueEnd(lines, i, 0) - 1;
				continue;
			}
			out.push(line);
			continue;
		}
		const inSecretData = top === 'data' || top === 'stringData';
		const lastApplied = top === 'metadata' && metaChild === 'annotations' && parsed.key === LAST_APPLIED;
		if (top === 'metadata' && parsed.indent <= 2) metaChild = parsed.key;
		if (inSecretData || lastApplied) {
			out.push(`${' '.repeat(parsed.indent)}${parsed.rawKey}: ${MASK}`);
			i = valueEnd(lines, i, parsed.indent) - 1;
			continue;
		}
		out.push(line);
	}
	return out.join('\n');
}

export interface SecretValue {
	key: string;
	/** The decoded text; null when the bytes are not UTF-8 (or not Base64). */
	text: string | null;
}

function decodeBase64Utf8(value: string): string | null {
	try {
		const bytes = Uint8Array.from(atob(value.replace(/\s+/g, '')), (c) => c.charCodeAt(0));
		return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
	} catch {
		return null;
	}
}

/** The values under the top-level `data`, decoded. */
export function secretValues(yaml: string): SecretValue[] {
	const lines = yaml.split('\n');
	const values: SecretValue[] = [];
	let inData = false;
	for (let i = 0; i < lines.length; i++) {
		if (blank(lines[i])) continue;
		const parsed = keyLine(lines[i]);
		if (!parsed) continue;
		if (parsed.indent === 0) {
			inData = parsed.key === 'data';
			continue;
		}
		if (!inData) continue;
		const end = valueEnd(lines, i, parsed.indent);
		let raw = parsed.value;
		// A block scalar ("|", ">", with indicators): its lines are the value.
		if (/^[|>][-+0-9]*$/.test(raw))
			raw = lines
				.slice(i + 1, end)
				.map((l) => l.trim())
				.join('');
		values.push({ key: parsed.key, text: decodeBase64Utf8(unquote(raw)) });
		i = end - 1;
	}
	return values;
}

/** Whether an error of a save means the object changed since it was read. */
export const isConflict = (error: string) => error.includes('(409)') || error.includes('has been modified');
