// Saved sessions and folders.
import { invoke } from '$lib/ipc';
import { opt } from './args';

export interface AuthMethod {
	type: 'Password' | 'Key' | 'Agent';
	[key: string]: unknown;
}

/** A saved session as the lists read it. */
export interface SavedSession {
	id: string;
	name: string;
	host: string;
	port: number;
	username: string;
	tags: string[];
	folder_id: string | null;
	vault_id: string | null;
	kind?: 'ssh' | 'rdp' | 'vnc' | 'wsl';
	detected_os?: string | null;
	auth_method?: AuthMethod;
	[key: string]: unknown;
}

export interface SessionFolder {
	id: string;
	name: string;
	parent_id: string | null;
	vault_id: string | null;
}

/** The fields of a new session; the ones left out are sent as null. */
export interface NewSession {
	name: string;
	host: string;
	port: number;
	username: string;
	authMethod: AuthMethod;
	folderId?: string | null;
	tags?: string[];
	vaultId?: string | null;
	kind?: 'ssh' | 'rdp' | 'vnc' | 'wsl' | null;
	[key: string]: unknown;
}

export const sessionList = () => invoke<SavedSession[]>('session_list');
export const sessionListFolders = () => invoke<SessionFolder[]>('session_list_folders');
export const sessionGet = (sessionId: string) => invoke<SavedSession>('session_get', { sessionId });
export const sessionCreate = (session: NewSession) =>
	invoke<SavedSession>('session_create', {
		...session,
		folderId: opt(session.folderId),
		tags: session.tags ?? [],
		vaultId: opt(session.vaultId),
		kind: opt(session.kind)
	});
export const sessionUpdate = (session: SavedSession) => invoke<SavedSession>('session_update', { session });
export const sessionDelete = (sessionId: string) => invoke<null>('session_delete', { sessionId });
export const sessionMoveToFolder = (sessionIds: string[], folderId: string | null) =>
	invoke<number>('session_move_to_folder', { sessionIds, folderId });
export const sessionCreateFolder = (name: string, parentId: string | null, vaultId: string | null) =>
	invoke<SessionFolder>('session_create_folder', { name, parentId, vaultId });
export const sessionUpdateFolderParent = (folderId: string, parentId: string | null) =>
	invoke<SessionFolder>('session_update_folder_parent', { folderId, parentId });
export const sessionDeleteFolder = (folderId: string) => invoke<null>('session_delete_folder', { folderId });
