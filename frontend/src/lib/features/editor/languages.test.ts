import { LanguageDescription } from '@codemirror/language';
import { languages } from '@codemirror/language-data';
import { describe, expect, it } from 'vitest';
import { EDITOR_MODES, EXTENSION_MODES, languageChoice, modeForFile, type LanguageChoice } from './languages';

/** The language the editor would load for a name, as the editor component finds it. */
function found(choice: LanguageChoice): string | null {
	if (choice.kind !== 'lookup') return choice.kind;
	const match =
		LanguageDescription.matchFilename(languages, choice.filename) ??
		LanguageDescription.matchLanguageName(languages, choice.name, false);
	return match?.name ?? null;
}

describe('language choice', () => {
	it.each([
		['Dockerfile', 'dockerfile'],
		['Makefile', 'shell'],
		['.env', 'shell'],
		['.env.production', 'shell'],
		['main.TF', 'hcl'],
		['vars.tfvars', 'hcl'],
		['index.htm', 'html'],
		['App.svelte', 'html'],
		['compose.yml', 'yaml'],
		['nginx.conf', 'shell'],
		['php.ini', 'shell'],
		['run.zsh', 'shell'],
		['lib.h', 'c'],
		['lib.hpp', 'cpp'],
		['x.cc', 'cpp'],
		['x.cxx', 'cpp'],
		['logo.svg', 'xml'],
		['Rakefile.rb', 'ruby'],
		['build.gradle.kts', 'kotlin'],
		['README', 'text'],
		['notes.txt', 'text'],
		['archive.tar.gz', 'text'],
		['Dockerfile.dev', 'text']
	])('the file %s opens as %s', (file, mode) => {
		expect(modeForFile(file)).toBe(mode);
	});

	it('knows 44 extensions and offers 27 modes, plain text first', () => {
		expect(Object.keys(EXTENSION_MODES)).toHaveLength(44);
		expect(EDITOR_MODES).toHaveLength(27);
		expect(EDITOR_MODES[0]).toBe('text');
	});

	it.each([
		['TF', 'hcl'],
		['terraform', 'hcl'],
		['go', 'Go'],
		['golang', 'Go'],
		['python', 'Python'],
		['py', 'Python'],
		['ruby', 'Ruby'],
		['kotlin', 'Kotlin'],
		['bash', 'Shell'],
		['markdown', 'Markdown'],
		['yaml', 'YAML'],
		['unknown', null],
		['text', 'plain']
	])('the name %s gives %j', (name, language) => {
		expect(found(languageChoice(name))).toBe(language);
	});

	it('every mode of the selector finds a language (or is plain text or HCL)', () => {
		for (const mode of EDITOR_MODES) expect(found(languageChoice(mode)), mode).not.toBeNull();
	});
});
