// Languages of the code editor: the mode a file name gets in the editor window, the modes the
// user can pick, and how a language name becomes the editor's language.

/** The editor's modes, plain text first (the editor window's selector offers them in this order). */
export const EDITOR_MODES = [
	'text',
	'javascript',
	'typescript',
	'python',
	'rust',
	'go',
	'java',
	'c',
	'cpp',
	'csharp',
	'php',
	'ruby',
	'kotlin',
	'swift',
	'html',
	'css',
	'scss',
	'json',
	'yaml',
	'xml',
	'markdown',
	'sql',
	'shell',
	'dockerfile',
	'toml',
	'lua',
	'hcl'
] as const;

export type EditorMode = (typeof EDITOR_MODES)[number];

/** The shown name of each mode. */
export const MODE_LABELS: Record<EditorMode, string> = {
	text: 'Plain text',
	javascript: 'JavaScript',
	typescript: 'TypeScript',
	python: 'Python',
	rust: 'Rust',
	go: 'Go',
	java: 'Java',
	c: 'C',
	cpp: 'C++',
	csharp: 'C#',
	php: 'PHP',
	ruby: 'Ruby',
	kotlin: 'Kotlin',
	swift: 'Swift',
	html: 'HTML',
	css: 'CSS',
	scss: 'SCSS',
	json: 'JSON',
	yaml: 'YAML',
	xml: 'XML',
	markdown: 'Markdown',
	sql: 'SQL',
	shell: 'Shell',
	dockerfile: 'Dockerfile',
	toml: 'TOML',
	lua: 'Lua',
	hcl: 'HCL'
};

/** File extensions and the mode each selects. */
export const EXTENSION_MODES: Readonly<Record<string, EditorMode>> = {
	js: 'javascript',
	mjs: 'javascript',
	cjs: 'javascript',
	jsx: 'javascript',
	ts: 'typescript',
	tsx: 'typescript',
	py: 'python',
	rs: 'rust',
	go: 'go',
	java: 'java',
	c: 'c',
	h: 'c',
	cpp: 'cpp',
	hpp: 'cpp',
	cc: 'cpp',
	cxx: 'cpp',
	cs: 'csharp',
	php: 'php',
	rb: 'ruby',
	kt: 'kotlin',
	kts: 'kotlin',
	swift: 'swift',
	html: 'html',
	htm: 'html',
	svelte: 'html',
	css: 'css',
	scss: 'scss',
	json: 'json',
	yaml: 'yaml',
	yml: 'yaml',
	xml: 'xml',
	svg: 'xml',
	md: 'markdown',
	sql: 'sql',
	sh: 'shell',
	bash: 'shell',
	zsh: 'shell',
	conf: 'shell',
	ini: 'shell',
	toml: 'toml',
	lua: 'lua',
	tf: 'hcl',
	tfvars: 'hcl',
	hcl: 'hcl'
};

/** The mode of a file, from its name (compared in lower case). */
export function modeForFile(filename: string): EditorMode {
	const name = filename.toLowerCase();
	if (name === 'dockerfile') return 'dockerfile';
	if (name === 'makefile' || name === '.env' || name.startsWith('.env.')) return 'shell';
	const dot = name.lastIndexOf('.');
	if (dot < 0) return 'text';
	return EXTENSION_MODES[name.slice(dot + 1)] ?? 'text';
}

/** Names of the built-in HCL support. */
export const HCL_NAMES = new Set(['hcl', 'tf', 'terraform', 'tfvars']);

const ALIASES: Readonly<Record<string, string>> = {
	javascript: 'js',
	typescript: 'ts',
	python: 'py',
	rust: 'rs',
	ruby: 'rb',
	kotlin: 'kt',
	golang: 'go',
	shell: 'sh',
	bash: 'sh',
	zsh: 'sh',
	markdown: 'md',
	yaml: 'yml'
};

/** Names that mean plain text (the editor's language list would read "file.text" as LaTeX). */
const PLAIN = new Set(['', 'text', 'txt', 'plain', 'plaintext']);

export type LanguageChoice = { kind: 'hcl' } | { kind: 'plain' } | { kind: 'lookup'; filename: string; name: string };

/**
 * What the editor installs for a language name or extension: the built-in HCL support, plain
 * text, or a lookup in the editor library's language list by the file name "file.<extension>"
 * (falling back to the language's own name, for languages known by name only, such as Dockerfile).
 */
export function languageChoice(language: string): LanguageChoice {
	const name = language.trim().toLowerCase();
	if (HCL_NAMES.has(name)) return { kind: 'hcl' };
	if (PLAIN.has(name)) return { kind: 'plain' };
	const extension = ALIASES[name] ?? name;
	return { kind: 'lookup', filename: `file.${extension}`, name };
}
