import { ESLint } from 'eslint';
import { describe, expect, it } from 'vitest';

// The lint's rule that screens call commands through the generated wrappers: what it refuses and
// where the channel's own calls stay allowed.
const eslint = new ESLint({ cwd: process.cwd() });

async function channelProblems(filePath: string, code: string): Promise<string[]> {
	const [result] = await eslint.lintText(code, { filePath });
	return result.messages
		.filter((m) => m.ruleId === 'no-restricted-imports' || m.ruleId === 'no-restricted-syntax')
		.map((m) => m.message);
}

describe('the channel is called only by the command layer and the wrappers', () => {
	const refused: [string, string, string][] = [
		[
			'invoke in a store',
			'src/lib/features/demo/store.ts',
			"import { invoke } from '$lib/ipc';\ninvoke('quit_app');\n"
		],
		['call in a store', 'src/lib/features/demo/store.ts', "import { call } from '$lib/ipc';\nvoid call;\n"],
		[
			'invokeUntil in a shell module',
			'src/lib/shell/demo.ts',
			"import { invokeUntil } from '$lib/ipc';\nvoid invokeUntil;\n"
		],
		[
			'the client itself',
			'src/lib/features/demo/store.ts',
			"import { ipc } from '$lib/ipc';\nipc().invoke('quit_app', {});\n"
		]
	];
	it.each(refused)('refuses %s', async (_, file, code) => {
		const messages = await channelProblems(file, code);
		expect(messages).toContainEqual(expect.stringContaining('Call a command through its wrapper'));
	});

	const allowed: [string, string, string][] = [
		[
			'a wrapper module',
			'src/lib/api/demo.ts',
			"import { invoke } from '$lib/ipc';\nexport const q = () => invoke('quit_app');\n"
		],
		['the command layer', 'src/lib/ipc/demo.ts', "import { call } from './index';\nvoid call;\n"],
		[
			'a store on the generated wrappers',
			'src/lib/features/demo/store.ts',
			"import * as commands from '$lib/api/generated/commands';\nimport { listen, errorText } from '$lib/ipc';\nvoid [commands, listen, errorText];\n"
		]
	];
	it.each(allowed)('lets %s through', async (_, file, code) => {
		expect(await channelProblems(file, code)).toEqual([]);
	});
});
