// The parser and term numbers the Lezer plug-in builds from a ".grammar" file at build time.
declare module '*.grammar' {
	import type { LRParser } from '@lezer/lr';
	export const parser: LRParser;
}

declare module '*.grammar.terms' {
	export const Heredoc: number;
}
