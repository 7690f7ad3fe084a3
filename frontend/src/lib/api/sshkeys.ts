// SSH keys imported into the vault (list, import, delete) and the inspection of a key file that
// the key-path field asks for as the user types.
import * as commands from '$lib/api/generated/commands';
import { optText } from './args';

export type { KeyFileInspection, PrivateKeyCandidate, SshKeyInfo } from '$lib/api/generated/contract';

export const sshKeyList = () => commands.sshKeyList();

export const sshKeyDelete = (id: string) => commands.sshKeyDelete({ id });

/** Imports a key from pasted text or from a file; empty values are sent as null. */
export const sshKeyImport = (name: string, privateKey: string, path: string, passphrase: string) =>
	commands.sshKeyImport({
		name,
		privateKey: privateKey === '' ? null : privateKey,
		path: optText(path),
		passphrase: passphrase === '' ? null : passphrase,
		publicKey: null
	});

export const inspectKeyFile = (path: string) => commands.inspectKeyFile({ path });
