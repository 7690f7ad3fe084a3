// What the host's archive tools allow, the operation ids, and the counting of an archiver's output
// lines into a files-done figure.

export type ArchiveFormat = 'tarGz' | 'tarBz2' | 'tarXz' | 'tarZst' | 'zip';

export interface FormatOffer {
	format: ArchiveFormat;
	extension: string;
}

const has = (present: ReadonlySet<string>, ...tools: string[]) => tools.some((tool) => present.has(tool));

/** The formats a compress can produce with the tools `present` on the host. */
export function compressFormats(present: Iterable<string>): FormatOffer[] {
	const tools = new Set(present);
	const tar = has(tools, 'tar', 'bsdtar');
	const offers: FormatOffer[] = [];
	if (tar && tools.has('gzip')) offers.push({ format: 'tarGz', extension: 'tar.gz' });
	if (tar && tools.has('bzip2')) offers.push({ format: 'tarBz2', extension: 'tar.bz2' });
	if (tar && tools.has('xz')) offers.push({ format: 'tarXz', extension: 'tar.xz' });
	if (tar && tools.has('zstd')) offers.push({ format: 'tarZst', extension: 'tar.zst' });
	if (has(tools, 'zip', 'bsdtar', '7zz', '7z', '7za', 'python3')) offers.push({ format: 'zip', extension: 'zip' });
	return offers;
}

const TAR_NAMES = ['.tar.gz', '.tar.bz2', '.tar.xz', '.tar.zst', '.tgz', '.tbz2', '.txz', '.tzst', '.tar'];

/** Whether "Extract here" is offered for a file named `name` with the tools `present`. */
export function canExtract(name: string, present: Iterable<string>): boolean {
	const tools = new Set(present);
	const lower = name.toLowerCase();
	if (lower.endsWith('.zip')) return has(tools, 'unzip', 'bsdtar', '7zz', '7z', '7za', 'python3');
	if (TAR_NAMES.some((suffix) => lower.endsWith(suffix))) return has(tools, 'tar', 'bsdtar');
	return false;
}

/** A new archive operation id: "archive-<milliseconds>-<6 base-36 characters>". */
export function archiveOperationId(now = Date.now(), random: () => number = Math.random): string {
	let tail = '';
	for (let i = 0; i < 6; i++) tail += Math.floor(random() * 36).toString(36);
	return `archive-${now}-${tail}`;
}

const ZIP_WORDS = /^\s*(adding|updating|deflated|stored):/i;
const UNZIP_WORDS = /^\s*(inflating|extracting|creating|linking):/i;
const SEVEN_ZIP = /^[+\-UT.] /;

/**
 * Whether one output line of `tool` stands for one file done. The zip scripts run by python3
 * print one name per line, as tar does.
 */
export function countsAsFile(tool: string, line: string): boolean {
	switch (tool) {
		case 'tar':
		case 'bsdtar':
		case 'python3':
			return line !== '';
		case 'zip':
			return ZIP_WORDS.test(line);
		case 'unzip':
			return UNZIP_WORDS.test(line);
		case '7z':
		case '7za':
		case '7zz':
			return SEVEN_ZIP.test(line);
		default:
			return false;
	}
}

/**
 * Splits an archiver's output into lines across chunks (a partial last line waits for the next
 * chunk) and counts the lines that stand for a file.
 */
export class OutputCounter {
	private rest = '';
	counted = 0;

	constructor(public tool: string | null = null) {}

	/** Takes one chunk; answers the count so far. */
	push(data: string): number {
		const lines = (this.rest + data).split('\n');
		this.rest = lines.pop() ?? '';
		for (const raw of lines) {
			const line = raw.replace(/\r/g, '').replace(/\s+$/, '');
			if (this.tool !== null && countsAsFile(this.tool, line)) this.counted += 1;
		}
		return this.counted;
	}
}

/** The percentage shown for `counted` of `total` files: never 100 before the run ends. */
export function archivePercent(counted: number, total: number): number {
	if (!(total > 0)) return 0;
	return Math.min(99, Math.floor((counted / total) * 100));
}
