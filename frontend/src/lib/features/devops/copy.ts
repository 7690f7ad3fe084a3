// Copying a text from a DevOps page, said with a toast.
import { translate } from '$lib/i18n/catalogue.svelte';
import { errorText } from '$lib/ipc';
import { writeText } from '$lib/shell/clipboard';
import { toast } from '$lib/stores/toasts.svelte';

export async function copyText(text: string): Promise<void> {
	try {
		await writeText(text);
		toast(translate('common.copied'), 'success');
	} catch (error) {
		toast(errorText(error), 'error');
	}
}
