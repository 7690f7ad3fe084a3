// Where each desktop tab's session stands, as its view shows it, for what shows it elsewhere (the
// status bar): connecting (also while connected without a first picture), shown, or ended.

export type DesktopLink = 'connecting' | 'shown' | 'ended';

/** The link of each open desktop tab, by tab id. */
export const desktopLinks = $state<Record<string, DesktopLink>>({});

export function setDesktopLink(tabId: string, link: DesktopLink): void {
	if (desktopLinks[tabId] !== link) desktopLinks[tabId] = link;
}

export function dropDesktopLink(tabId: string): void {
	delete desktopLinks[tabId];
}
