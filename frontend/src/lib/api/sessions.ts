// Saved sessions and folders.
import { invoke } from '$lib/ipc';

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

export const sessionList = () => invoke<SavedSession[]>('session_list');
export const sessionListFolders = () => invoke<SessionFolder[]>('session_list_folders');
export const sessionGet = (id: string) => invoke<SavedSession>('session_get', { id });
