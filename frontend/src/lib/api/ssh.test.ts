import { afterEach, describe, expect, it } from 'vitest';
import { setIpcClient } from '$lib/ipc';
import { createHarness, flush } from '$lib/testing/fake-socket';
import { inputBytes, sshAuthPromptResponse, sshResize, sshSend } from './ssh';

afterEach(() => setIpcClient(null));

describe('ssh input bytes', () => {
	it.each([
		['ls\r', [108, 115, 13]],
		['é', [0xc3, 0xa9]],
		['\u{1F600}', [0xf0, 0x9f, 0x98, 0x80]],
		['\x03', [3]]
	])('sends %j as its UTF-8 bytes', (text, bytes) => {
		expect(inputBytes(text)).toEqual(bytes);
	});

	it('passes raw bytes through unchanged, also above 127', () => {
		expect(inputBytes(new Uint8Array([0, 255, 27]))).toEqual([0, 255, 27]);
	});
});

describe('ssh command frames', () => {
	it.each([
		[() => sshSend('c1', 'hi'), 'ssh_send', { connectionId: 'c1', data: [104, 105] }],
		[() => sshResize('c1', 120, 40), 'ssh_resize', { connectionId: 'c1', cols: 120, rows: 40 }],
		[() => sshAuthPromptResponse('p1', null), 'ssh_auth_prompt_response', { promptId: 'p1', answers: null }]
	])('call %#: %s with its named arguments', async (call, cmd, args) => {
		const harness = createHarness();
		setIpcClient(harness.client);
		harness.client.start();
		harness.socket().open();
		void call().catch(() => {});
		await flush();
		expect(harness.socket().lastInvoke()).toMatchObject({ cmd, args });
	});
});
