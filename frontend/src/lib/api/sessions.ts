// Saved sessions and folders.
import * as commands from '$lib/api/generated/commands';
import type {
	AuthMethodInput,
	Folder,
	NewSessionArgsInput,
	SessionConfig,
	SessionConfigInput
} from '$lib/api/generated/contract';
import { opt } from './args';

/** How a session signs in ("Password", "Key" or "Agent" with their fields). */
export type AuthMethod = AuthMethodInput;

/** A saved session as the back end answers it: the stored record, without its empty members. */
export type StoredSession = SessionConfig;

/**
 * A saved session as the lists read it: the stored record (the back end leaves out its empty
 * optional members; the lists set a missing folder and vault to null). The same record goes back
 * to session_update.
 */
export type SavedSession = SessionConfigInput & { folder_id: string | null; vault_id: string | null };

/** A folder of sessions as the lists read it (a missing vault set to null). */
export type SessionFolder = Omit<Folder, 'vault_id'> & { vault_id: string | null };

/** The fields of a new session; the ones left out are sent as null. */
export type NewSession = Omit<NewSessionArgsInput, 'tags'> & { tags?: string[] };

export const sessionList = () => commands.sessionList();
export const sessionListFolders = () => commands.sessionListFolders();
export const sessionGet = (sessionId: string) => commands.sessionGet({ sessionId });
export const sessionCreate = (session: NewSession) =>
	commands.sessionCreate({
		...session,
		folderId: opt(session.folderId),
		tags: session.tags ?? [],
		vaultId: opt(session.vaultId),
		kind: opt(session.kind)
	});
export const sessionUpdate = (session: SavedSession) => commands.sessionUpdate({ session });
export const sessionDelete = (sessionId: string) => commands.sessionDelete({ sessionId });
export const sessionMoveToFolder = (sessionIds: string[], folderId: string | null) =>
	commands.sessionMoveToFolder({ sessionIds, folderId });
export const sessionCreateFolder = (name: string, parentId: string | null, vaultId: string | null) =>
	commands.sessionCreateFolder({ name, parentId, vaultId });
export const sessionUpdateFolderParent = (folderId: string, parentId: string | null) =>
	commands.sessionUpdateFolderParent({ folderId, parentId });
export const sessionDeleteFolder = (folderId: string) => commands.sessionDeleteFolder({ folderId });

/** The folder session logs go to when the settings name none. */
export const sessionLogDefaultDir = () => commands.sessionLogDefaultDir();
