// The stub server's in-memory vault: identity with a master password, vaults with items, saved
// sessions and folders, and a fake security key that wants its PIN. Answers and error sentences
// follow the back end's; `restart()` forgets the unlocked state as a restarted back end would.
import { randomUUID } from 'node:crypto';

const INTERNAL = /^__/;
const LOCKED = 'Vault is locked';
const NO_KEYCHAIN =
	'No OS keychain available (no Secret Service provider). On Linux this usually means no Secret Service provider is running - start gnome-keyring-daemon or kwallet, or unlock the vault with your password instead.';
const CATEGORIES = [
	'password',
	'ssh_key',
	'api_token',
	'certificate',
	'note',
	'session',
	'credential',
	'folder',
	'playbook',
	'setting'
];

const now = () => Math.floor(Date.now() / 1000);
const ok = (value) => ({ value: value === undefined ? null : value });
const fail = (error) => ({ error });

export function createStubVault() {
	let identity = null; // { password, uuid, publicKey }
	let locked = true;
	let held = false;
	const vaults = new Map(); // id -> { id, name, vaultType, secrets: Map }
	const keys = []; // { id, kind: 'fido2', label, created, pin }
	const sessions = [];
	const folders = [];

	const info = (v) => ({
		id: v.id,
		name: v.name,
		vaultType: v.vaultType,
		memberCount: v.vaultType === 'shared' ? v.members.length : null,
		secretCount: v.secrets.size,
		lastSync: null,
		offline: false
	});
	const unlockNow = () => {
		locked = false;
		held = false;
		return ok(true);
	};
	const needUnlocked = (run) => (args) => (locked ? fail(LOCKED) : run(args));
	const withVault = (run) =>
		needUnlocked((args) => {
			const v = vaults.get(args.vault_id);
			return v ? run(v, args) : fail(`Vault not found: ${args.vault_id}`);
		});
	const required = (command, args, ...names) => {
		for (const name of names) {
			if (!(name in args))
				return fail(
					`invalid args \`${name}\` for command \`${command}\`: command ${command} missing required key ${name}`
				);
		}
		return null;
	};

	const handlers = {
		vault_has_identity: () => ok(identity !== null),
		vault_is_locked: () => ok(locked),
		vault_is_held: () => ok(held || (locked && keys.length > 0)),
		vault_auto_unlock: () => {
			if (!identity) return fail('Identity not initialized');
			if (held || keys.length > 0) return ok(false);
			return identity.password === '' && identity.keychain !== false ? unlockNow() : fail(NO_KEYCHAIN);
		},
		vault_resume: () =>
			identity && identity.password === '' && identity.keychain !== false && keys.length === 0
				? unlockNow()
				: ok(false),
		vault_init_identity: (args) => {
			const missing = required('vault_init_identity', args, 'password');
			if (missing) return missing;
			if (identity) return fail('Identity already exists');
			identity = {
				password: String(args.password),
				uuid: randomUUID(),
				publicKey: Buffer.from(randomUUID()).toString('base64').slice(0, 43) + '='
			};
			locked = false;
			held = false;
			return ok(identity.uuid);
		},
		vault_unlock: (args) => {
			const missing = required('vault_unlock', args, 'password');
			if (missing) return missing;
			if (!identity) return fail('Identity not initialized');
			if (args.password !== identity.password) return fail('Decryption error: aead::Error');
			return unlockNow();
		},
		vault_lock: () => {
			locked = true;
			held = true;
			return ok(null);
		},
		vault_export_identity: needUnlocked(() =>
			ok(Buffer.from(JSON.stringify({ uuid: identity.uuid, publicKey: identity.publicKey })).toString('base64'))
		),
		vault_import_identity: (args) => {
			let parsed;
			try {
				parsed = JSON.parse(Buffer.from(String(args.secret_key ?? ''), 'base64').toString('utf8'));
			} catch {
				parsed = null;
			}
			// Like the back end: while an identity exists, only its own key opens it (locked), keeping
			// its user id and data; anything else is refused.
			if (identity) {
				if (!locked || parsed?.uuid !== identity.uuid || parsed?.publicKey !== identity.publicKey)
					return fail('Identity already exists');
				locked = false;
				held = false;
				return ok(identity.uuid);
			}
			if (!parsed?.uuid) return fail('Invalid backup key');
			// Like the test machines, the stub has no key store: a restored identity without a password
			// opens again only from its backup key after a restart.
			identity = { password: '', uuid: parsed.uuid, publicKey: parsed.publicKey, keychain: false };
			locked = false;
			held = false;
			return ok(identity.uuid);
		},
		vault_reset: () => {
			identity = null;
			locked = true;
			held = false;
			vaults.clear();
			keys.length = 0;
			sessions.length = 0;
			folders.length = 0;
			return ok(null);
		},
		vault_list_members: withVault((v) => ok(v.members.map((m) => ({ ...m })))),
		vault_invite_member: withVault((v, args) => {
			if (!['owner', 'admin', 'member', 'readonly'].includes(args.role)) return fail(`Unknown role: ${args.role}`);
			v.members.push({
				userUuid: String(args.invitee_uuid),
				publicKey: String(args.invitee_public_key),
				role: args.role,
				addedAt: now()
			});
			return ok({ vaultId: v.id, syncUrl: v.syncUrl ?? '', token: v.syncToken ?? '' });
		}),
		vault_remove_member: withVault((v, args) => {
			v.members = v.members.filter((m) => m.userUuid !== args.user_uuid);
			return ok(
				`Removed ${args.user_uuid} from this vault: it is no longer a member, and Quorv refuses it once its ` +
					'copy of the vault is refreshed. The vault key and the database token are not changed, so the copy ' +
					'of the key and the token it already holds stay valid: with another client it can still read and ' +
					"write this vault's database. To shut it out completely, move the items into a new vault and delete this one."
			);
		}),
		vault_get_user_uuid: () => ok(identity?.uuid ?? null),
		vault_get_public_key: () => ok(identity?.publicKey ?? null),
		vault_get_settings: () => ok({}),
		credential_has_master_password: () => ok(Boolean(identity && identity.password !== '')),
		credential_set_master_password: needUnlocked((args) => {
			identity.password = String(args.password ?? '');
			return ok(null);
		}),
		vault_unlock_methods: () =>
			ok({
				platform: 'fingerprint',
				platform_available: false,
				keys_supported: true,
				keys_ask_pin: true,
				methods: keys.map(({ id, kind, label, created }) => ({ id, kind, label, created }))
			}),
		vault_security_key_add: needUnlocked((args) => {
			if (!identity.password)
				return fail(
					'No password is set for this identity. Unlock via system keychain, then set a password in Settings > Security.'
				);
			keys.push({
				id: randomUUID(),
				kind: 'fido2',
				label: String(args.label ?? ''),
				created: now(),
				pin: args.pin ?? null
			});
			return ok(null);
		}),
		vault_security_key_unlock: (args) => {
			const key = keys[0];
			if (!key) return fail('No security key has been added');
			return key.pin === (args.pin ?? null) ? unlockNow() : ok(false);
		},
		vault_unlock_method_remove: needUnlocked((args) => {
			const at = keys.findIndex((k) => k.id === args.id);
			if (at >= 0) keys.splice(at, 1);
			return ok(null);
		}),
		vault_list: () => ok([...vaults.values()].filter((v) => !INTERNAL.test(v.name)).map(info)),
		vault_duplicates: () => ok([]),
		vault_create: needUnlocked((args) => {
			if (args.vault_type !== 'private' && args.vault_type !== 'shared') return fail('Invalid vault type');
			const v = {
				id: randomUUID(),
				name: String(args.name),
				vaultType: args.vault_type,
				secrets: new Map(),
				members: [{ userUuid: identity.uuid, publicKey: identity.publicKey, role: 'owner', addedAt: now() }],
				syncUrl: args.sync_url ?? null,
				syncToken: args.sync_token ?? null
			};
			vaults.set(v.id, v);
			return ok(info(v));
		}),
		vault_open: (args) => {
			const v = vaults.get(args.vault_id);
			return v ? ok({ ...info(v), secretCount: 0 }) : fail(`Vault not found: ${args.vault_id}`);
		},
		vault_unlock_vault: withVault(() => ok(null)),
		vault_close: () => ok(null),
		vault_delete: needUnlocked((args) => {
			vaults.delete(args.vault_id);
			return ok(null);
		}),
		vault_secret_list: withVault((v) =>
			ok(
				[...v.secrets.values()]
					.filter((s) => s.category !== 'folder')
					.map(({ id, name, category, createdAt, updatedAt }) => ({ id, name, category, createdAt, updatedAt }))
			)
		),
		vault_secret_create: withVault((v, args) => {
			if (!CATEGORIES.includes(args.category) && !String(args.category).startsWith('custom:'))
				return fail(`Unknown category: ${args.category}`);
			const id = randomUUID();
			v.secrets.set(id, {
				id,
				name: String(args.name),
				category: args.category,
				value: String(args.value),
				createdAt: now(),
				updatedAt: now()
			});
			return ok(id);
		}),
		vault_secret_read: withVault((v, args) => {
			const s = v.secrets.get(args.secret_id);
			return s ? ok(s.value) : fail(`Secret not found: ${args.secret_id}`);
		}),
		vault_secret_update: withVault((v, args) => {
			const s = v.secrets.get(args.secret_id);
			if (!s) return fail(`Secret not found: ${args.secret_id}`);
			s.value = String(args.value);
			s.updatedAt = now();
			return ok(null);
		}),
		vault_secret_delete: withVault((v, args) => {
			v.secrets.delete(args.secret_id);
			return ok(null);
		}),
		session_list: needUnlocked(() => ok(sessions.map((s) => ({ ...s })))),
		session_list_folders: needUnlocked(() => ok(folders.map((f) => ({ ...f })))),
		session_get: needUnlocked((args) => {
			const s = sessions.find((x) => x.id === args.sessionId);
			return s ? ok({ ...s }) : fail(`Session not found: ${args.sessionId}`);
		}),
		session_create: needUnlocked((args) => {
			const missing = required('session_create', args, 'name', 'host', 'port', 'username', 'authMethod', 'tags');
			if (missing) return missing;
			const s = {
				id: randomUUID(),
				name: args.name,
				host: args.host,
				port: args.port,
				username: args.username,
				auth_method: args.authMethod,
				folder_id: args.folderId ?? null,
				tags: args.tags,
				vault_id: args.vaultId ?? null,
				kind: args.kind ?? 'ssh'
			};
			sessions.push(s);
			return ok({ ...s });
		}),
		session_delete: needUnlocked((args) => {
			const at = sessions.findIndex((s) => s.id === args.sessionId);
			if (at >= 0) sessions.splice(at, 1);
			return ok(null);
		}),
		session_move_to_folder: needUnlocked((args) => {
			let moved = 0;
			for (const s of sessions) {
				if (args.sessionIds.includes(s.id)) {
					s.folder_id = args.folderId ?? null;
					moved += 1;
				}
			}
			return ok(moved);
		}),
		session_create_folder: needUnlocked((args) => {
			const f = {
				id: randomUUID(),
				name: String(args.name),
				parent_id: args.parentId ?? null,
				vault_id: args.vaultId ?? null
			};
			folders.push(f);
			return ok({ ...f });
		}),
		session_update_folder_parent: needUnlocked((args) => {
			const f = folders.find((x) => x.id === args.folderId);
			if (!f) return fail(`Folder not found: ${args.folderId}`);
			f.parent_id = args.parentId ?? null;
			return ok({ ...f });
		}),
		session_delete_folder: needUnlocked((args) => {
			const at = folders.findIndex((f) => f.id === args.folderId);
			if (at >= 0) folders.splice(at, 1);
			return ok(null);
		})
	};

	return {
		handlers,
		/** A back end started again: the data stays, the vault is locked and not held. */
		restart() {
			locked = true;
			held = false;
		}
	};
}
