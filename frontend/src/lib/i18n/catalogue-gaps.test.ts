// A key that a language's catalogue lacks shows as the key itself, never as the English text.
import { expect, it, vi } from 'vitest';
import { setLocale, translate } from './catalogue.svelte';

vi.mock('./catalogues/it.ts', () => ({ default: { 'common.cancel': 'Annulla' } }));

it('shows a key the catalogue lacks as the key, not in English', async () => {
	await setLocale('it');
	expect(translate('common.cancel')).toBe('Annulla');
	expect(translate('common.close')).toBe('common.close');
	expect(translate('common.close_tab', { title: 'db' })).toBe('common.close_tab');
	await setLocale('en');
	expect(translate('common.close')).toBe('Close');
});
