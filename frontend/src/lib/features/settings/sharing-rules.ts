// The connection-server list of the Sharing page: which entries are TURN, the counts of the
// summary, the edited rows and the list that is saved.

export interface IceServer {
	urls: string[];
	username?: string;
	credential?: string;
}

/** True when any address, trimmed, starts with "turn:" or "turns:" (any case). */
export function isTurnServer(server: IceServer): boolean {
	return server.urls.some((url) => /^turns?:/i.test(url.trim()));
}

export function iceCounts(list: readonly IceServer[]): { stun: number; turn: number } {
	const turn = list.filter(isTurnServer).length;
	return { stun: list.length - turn, turn };
}

/** The addresses typed as one text: split at commas and trimmed. */
export function urlsFromText(text: string): string[] {
	return text.split(',').map((url) => url.trim());
}

export const newStun = (): IceServer => ({ urls: ['stun:'] });
export const newTurn = (): IceServer => ({ urls: ['turn:'], username: '', credential: '' });

/** The list as it is saved: addresses trimmed with empty ones dropped, empty names left out. */
export function serversForSave(list: readonly IceServer[]): IceServer[] {
	return list.map((server) => {
		const out: IceServer = { urls: server.urls.map((u) => u.trim()).filter((u) => u !== '') };
		const username = server.username?.trim() ?? '';
		const credential = server.credential?.trim() ?? '';
		if (username !== '') out.username = username;
		if (credential !== '') out.credential = credential;
		return out;
	});
}
