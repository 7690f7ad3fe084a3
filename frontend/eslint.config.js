// Lint rules for the front end: the recommended JavaScript, TypeScript and Svelte sets, with
// formatting left to prettier (eslint-config-prettier turns the style rules off).
import js from '@eslint/js';
import prettier from 'eslint-config-prettier';
import svelte from 'eslint-plugin-svelte';
import globals from 'globals';
import ts from 'typescript-eslint';
import svelteConfig from './svelte.config.js';

// A call through the channel: `invoke(...)`, `call(...)` or `ipc().invoke(...)`.
const CALL = "CallExpression:matches([callee.name=/^(invoke|call)$/], [callee.property.name='invoke'])";
// Listening to an event: `listen(...)`, `once(...)` or `ipc().listen(...)`.
const LISTEN = 'CallExpression:matches([callee.name=/^(listen|once)$/], [callee.property.name=/^(listen|once)$/])';
const contractRules = [
	{ selector: "Identifier[name='replyAs']", message: 'Replies are typed by the generated contract; do not cast them.' },
	{
		selector:
			"TSAsExpression > :matches(Identifier[name=/^(invoke|call)$/], MemberExpression[property.name='invoke']).expression",
		message: '`invoke` is typed by the generated contract; do not cast it.'
	},
	{
		selector: `:matches(TSAsExpression, TSTypeAssertion) > :matches(${CALL}, AwaitExpression:has(> ${CALL})).expression`,
		message: 'A reply has its contract type; do not cast it.'
	},
	{
		selector: `${CALL} > :matches(TSAsExpression, TSTypeAssertion).arguments`,
		message: 'Command names and arguments are checked against the contract; do not cast them.'
	},
	{ selector: `${CALL}[typeArguments]`, message: 'The reply type comes from the contract, not from a type argument.' },
	{
		selector: `${LISTEN}[typeArguments]`,
		message: "An event's payload type comes from the generated event map, not from a type argument."
	},
	{
		selector: "CallExpression[callee.property.name=/^(listen|once)$/][callee.object.callee.name='ipc']",
		message: 'Listen with `listen` (or `once`) of $lib/ipc: the generated event map types the name and payload.'
	},
	{
		selector: "CallExpression[callee.property.name='invoke'][callee.object.callee.name='ipc']",
		message: 'Call a command through its wrapper ($lib/api/generated/commands or the area module in $lib/api/).'
	}
];

// The channel's own calls, which only the command layer ($lib/ipc) and the wrappers ($lib/api/) use.
const CHANNEL_CALLS = ['invoke', 'invokeUntil', 'call'];
const channelImport = {
	importNames: CHANNEL_CALLS,
	message: 'Call a command through its wrapper ($lib/api/generated/commands or the area module in $lib/api/).'
};

export default ts.config(
	{ ignores: ['build/', '.svelte-kit/', 'node_modules/', 'test-results/'] },
	js.configs.recommended,
	...ts.configs.recommended,
	...svelte.configs.recommended,
	prettier,
	...svelte.configs.prettier,
	{
		languageOptions: { globals: { ...globals.browser, ...globals.node } },
		rules: {
			// TypeScript itself reports undefined names, with the types' knowledge of globals.
			'no-undef': 'off',
			// Local Sets and Maps (lookups inside one function, timer tables) are deliberately not
			// reactive; reactive state is declared with $state.
			'svelte/prefer-svelte-reactivity': 'off',
			'@typescript-eslint/no-unused-vars': [
				'error',
				{ argsIgnorePattern: '^_', varsIgnorePattern: '^_', caughtErrorsIgnorePattern: '^_' }
			]
		}
	},
	{
		// Replies take their types from the generated contract through `invoke` (or `call`) of
		// $lib/ipc, which holds the one cast from the channel's raw answer; nothing else picks them.
		files: ['src/**/*.ts', 'src/**/*.svelte'],
		ignores: ['src/**/*.test.ts', 'src/lib/ipc/index.ts'],
		rules: { 'no-restricted-syntax': ['error', ...contractRules] }
	},
	{
		// The command wrappers add no types of their own to what the contract says a command answers.
		files: ['src/lib/api/**/*.ts'],
		ignores: ['src/**/*.test.ts', 'src/lib/api/generated/**'],
		rules: {
			'no-restricted-syntax': [
				'error',
				...contractRules,
				{
					selector: 'TSAsExpression, TSTypeAssertion',
					message: 'No casts in the wrappers: the contract types each call.'
				},
				{
					selector: `:matches(ArrowFunctionExpression, FunctionExpression, FunctionDeclaration)[returnType] ${CALL}`,
					message: "A wrapper's reply type is the contract's: leave the return type to it."
				}
			]
		}
	},
	{
		// Screens and stores call commands through the generated wrappers, never the channel itself.
		// The page hooks of the end-to-end tests (shell/startup.ts) hand them the channel's `invoke`;
		// the remote desktop's commands take the channel's `call` as the sender a test replaces.
		files: ['src/**/*.ts', 'src/**/*.svelte'],
		ignores: [
			'src/lib/api/**',
			'src/lib/ipc/**',
			'src/**/*.test.ts',
			'src/lib/features/shell/startup.ts',
			'src/lib/features/desktop/commands.ts'
		],
		rules: {
			'no-restricted-imports': [
				'error',
				{
					paths: [
						{ name: '$lib/ipc', ...channelImport },
						{ name: '$lib/ipc/index', ...channelImport }
					],
					patterns: [{ group: ['**/ipc', '**/ipc/index'], ...channelImport }]
				}
			]
		}
	},
	{
		// Plain JavaScript (the browser checks, the build scripts) has no type checker behind it.
		files: ['**/*.mjs', '**/*.js'],
		rules: { 'no-undef': 'error' }
	},
	{
		files: ['**/*.svelte', '**/*.svelte.ts', '**/*.svelte.js'],
		languageOptions: {
			parserOptions: {
				projectService: true,
				extraFileExtensions: ['.svelte'],
				parser: ts.parser,
				svelteConfig
			}
		}
	}
);
