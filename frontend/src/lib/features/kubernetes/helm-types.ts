// The Helm records the page shows: a release row (newest revision, or one revision of its history)
// and the detail of one revision, under the back end's field names.
export interface HelmRelease {
	name: string;
	namespace: string;
	revision: number;
	status: string;
	chart: string;
	chartVersion: string;
	appVersion: string;
	updated: string;
	description: string;
}

export interface HelmDetail {
	revision: HelmRelease;
	values: string;
	chartValues: string;
	manifest: string;
	notes: string;
}

export type HelmAction = 'rollback' | 'uninstall';
