// The Helm records the page shows, under the back end's names: a release row (newest revision, or
// one revision of its history), the detail of one revision, and the helm actions.
export type { HelmAction, HelmDetail, HelmRelease } from '$lib/api/generated/contract';
