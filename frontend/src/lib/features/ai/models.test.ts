import { describe, expect, it } from 'vitest';
import type { AiModel } from '$lib/stores/ai-settings.svelte';
import { contextText, modelLabel, priceText, searchModels } from './models';

const model = (id: string, name: string): AiModel => ({
	id,
	name,
	description: '',
	context_length: 0,
	pricing: { prompt: '0', completion: '0' }
});

describe('the model list', () => {
	it.each([
		[999, '999 ctx'],
		[1000, '1K ctx'],
		[4096, '4K ctx'],
		[128_000, '128K ctx'],
		[999_999, '1000K ctx'],
		[1_000_000, '1M ctx'],
		[2_500_000, '3M ctx'],
		[0, '0 ctx']
	])('context %d reads %s', (length, text) => {
		expect(contextText(length)).toBe(text);
	});

	it.each([
		['0', '0', null],
		['0.0000005', '0.0000015', '$0.50 / $1.50'],
		['0.000001', '0.000002', '$1.00 / $2.00'],
		['0.000000001', '0', '$0.0010 / $0.0000'],
		['0.5', '', '$500000.00 / $0.0000'],
		['not a number', '0', null]
	])('prices %s and %s read %s', (prompt, completion, text) => {
		expect(priceText({ prompt, completion })).toBe(text);
	});

	it('searches ids and names without regard to case', () => {
		const list = [model('openai/gpt-4o', 'GPT-4o'), model('meta/llama', 'Llama'), model('x/y', '')];
		expect(searchModels(list, 'LLAMA').map((m) => m.id)).toEqual(['meta/llama']);
		expect(searchModels(list, 'openai').map((m) => m.id)).toEqual(['openai/gpt-4o']);
		expect(searchModels(list, '  ')).toHaveLength(3);
		expect(searchModels(list, 'nothing')).toEqual([]);
		expect(modelLabel(list[2])).toBe('x/y');
	});
});
