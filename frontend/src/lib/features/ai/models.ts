// How the AI page lists the service's models: the search, the context length and the price per
// million tokens.
import type { AiModel } from '$lib/stores/ai-settings.svelte';

/** Models whose id or name holds the query, ignoring case. */
export function searchModels(models: readonly AiModel[], query: string): AiModel[] {
	const wanted = query.trim().toLowerCase();
	if (!wanted) return [...models];
	return models.filter((m) => m.id.toLowerCase().includes(wanted) || (m.name ?? '').toLowerCase().includes(wanted));
}

/** "2M ctx", "128K ctx" or "512 ctx". */
export function contextText(length: number): string {
	if (length >= 1_000_000) return `${Math.round(length / 1_000_000)}M ctx`;
	if (length >= 1_000) return `${Math.round(length / 1_000)}K ctx`;
	return `${length} ctx`;
}

function perMillion(perToken: string): number {
	const value = Number(perToken);
	return Number.isFinite(value) ? value * 1_000_000 : 0;
}

function dollars(value: number): string {
	return `$${value.toFixed(value < 0.01 ? 4 : 2)}`;
}

/** "$0.50 / $1.50" per million prompt and completion tokens, or null (free) when both are 0. */
export function priceText(pricing: AiModel['pricing'] | undefined): string | null {
	const prompt = perMillion(pricing?.prompt ?? '0');
	const completion = perMillion(pricing?.completion ?? '0');
	if (prompt === 0 && completion === 0) return null;
	return `${dollars(prompt)} / ${dollars(completion)}`;
}

export function modelLabel(model: AiModel): string {
	return model.name || model.id;
}
