import { describe, expect, it } from 'vitest';
import type { VaultSettings } from '$lib/api/cloud-sync';
import {
	canExport,
	canVerify,
	exportProblem,
	fileName,
	importErrorText,
	previewLines,
	typedPath,
	withLocalSettings
} from './backup-rules';
import {
	credentialsRecord,
	databaseAddress,
	finalRecord,
	formFromSettings,
	inviteProblem,
	needsDatabase,
	personalDatabaseName,
	turnsPersonalSyncOn,
	type SyncForm
} from './sync-rules';

const stored = (over: Partial<VaultSettings> = {}): VaultSettings => ({
	tursoOrg: null,
	tursoApiToken: null,
	tursoGroup: null,
	personalDbUrl: null,
	personalDbToken: null,
	syncEnabled: false,
	theme: null,
	...over
});

const form = (over: Partial<SyncForm> = {}): SyncForm => ({
	org: '',
	apiToken: '',
	group: '',
	dbUrl: '',
	dbToken: '',
	syncEnabled: false,
	...over
});

describe('import error text', () => {
	it.each([
		['Decryption error: Invalid export password', 'Decryption error: Invalid export password. Damaged?'],
		['Invalid export file format', 'Invalid export file format'],
		['Cannot read /tmp/x: Is a directory', 'Cannot read /tmp/x: Is a directory']
	])('%j is shown as %j', (sentence, shown) => {
		expect(importErrorText(sentence, 'Damaged?')).toBe(shown);
	});
});

describe('export password', () => {
	it.each([
		// password, confirm, busy, enabled, problem shown
		['', '', false, false, null],
		['1234567', '1234567', false, false, 'backup.password_too_short'],
		['12345678', '12345678', false, true, null],
		['12345678', '', false, false, null],
		['12345678', '12345679', false, false, 'backup.passwords_mismatch'],
		['12345678', '12345678', true, false, null],
		// characters are counted, not UTF-16 units or bytes
		['ééééééé', 'ééééééé', false, false, 'backup.password_too_short'],
		['🔑🔑🔑🔑🔑🔑🔑', '🔑🔑🔑🔑🔑🔑🔑', false, false, 'backup.password_too_short'],
		['🔑🔑🔑🔑🔑🔑🔑🔑', '🔑🔑🔑🔑🔑🔑🔑🔑', false, true, null]
	])('%j / %j busy=%s: enabled %s, problem %s', (password, confirm, busy, enabled, problem) => {
		expect(canExport(password, confirm, busy)).toBe(enabled);
		expect(exportProblem(password, confirm)).toBe(problem);
	});

	it.each([
		['/tmp/a.quorvbackup', '12345678', false, true],
		['   ', '12345678', false, false],
		['/tmp/a.quorvbackup', '1234567', false, false],
		['/tmp/a.quorvbackup', '12345678', true, false]
	])('verify with %j and %j (busy %s): %s', (path, password, busy, enabled) => {
		expect(canVerify(path, password, busy)).toBe(enabled);
	});

	it('reads typed paths and names files', () => {
		expect(typedPath('  /home/me/b.quorvbackup \n')).toBe('/home/me/b.quorvbackup');
		expect(typedPath('   ')).toBeNull();
		expect(fileName('/home/me/b.quorvbackup')).toBe('b.quorvbackup');
		expect(fileName('C:\\Users\\me\\b.quorvbackup')).toBe('b.quorvbackup');
	});

	it('shows the preview counts and whether sync settings are inside', () => {
		const base = {
			version: 1,
			exportedAt: 1_700_000_000,
			userUuid: 'u',
			vaultCount: 13,
			secretCount: 20,
			userVaultCount: 2,
			userSecretCount: 12
		};
		const lines = previewLines({ ...base, hasSyncConfig: true }, 'en-GB');
		// The internal vaults (settings, snippets, ...) are not the user's to count.
		expect(lines).toMatchObject({ vaults: '2', secrets: '12', sync: 'backup.included' });
		expect(lines.date).toBe(new Date(1_700_000_000_000).toLocaleString('en-GB'));
		expect(previewLines({ ...base, hasSyncConfig: false }).sync).toBe('backup.none');
	});

	it('carries only the device settings it names into the vault settings', () => {
		const merged = withLocalSettings(stored({ tursoOrg: 'acme', syncEnabled: true }), {
			fontSize: 15,
			locale: 'de',
			minimizeToTray: true,
			pendingTursoApiToken: 'secret',
			theme: 'light'
		});
		expect(merged).toMatchObject({
			tursoOrg: 'acme',
			syncEnabled: true,
			fontSize: 15,
			locale: 'de',
			minimizeToTray: true
		});
		expect(merged).not.toHaveProperty('pendingTursoApiToken');
		expect(merged.theme).toBeNull();
	});
});

describe('sync setup', () => {
	it('takes the wizard texts only where the stored ones are empty', () => {
		const pending = { org: 'wizard-org', apiToken: 'wizard-token' };
		const fresh = formFromSettings(stored(), pending);
		expect(fresh.form).toMatchObject({ org: 'wizard-org', apiToken: 'wizard-token', group: 'default' });
		expect(fresh.taken).toEqual({ org: true, apiToken: true });
		const kept = formFromSettings(stored({ tursoOrg: 'acme', tursoGroup: 'eu' }), pending);
		expect(kept.form).toMatchObject({ org: 'acme', apiToken: 'wizard-token', group: 'eu' });
		expect(kept.taken).toEqual({ org: false, apiToken: true });
		expect(formFromSettings(stored(), { org: '', apiToken: '' }).taken).toEqual({ org: false, apiToken: false });
	});

	it('names and addresses the personal database', () => {
		expect(personalDatabaseName('0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0', 5)).toBe('quorv-personal-0f1e2d3c');
		expect(personalDatabaseName(null, 1_734_000_000_123)).toBe('quorv-personal-1734000000123');
		expect(databaseAddress('quorv-personal-0f1e2d3c-acme.turso.io')).toBe(
			'libsql://quorv-personal-0f1e2d3c-acme.turso.io'
		);
	});

	it.each([
		// form, creates the database first, sync on in the saved record, switches personal sync on
		[{ org: 'acme', apiToken: 'tok' }, true, false, false],
		[{ org: 'acme', apiToken: ' ' }, false, false, false],
		[{ org: 'acme', apiToken: 'tok', dbUrl: 'libsql://db', dbToken: 'jwt' }, false, true, true],
		[{ dbUrl: 'libsql://db', dbToken: 'jwt' }, false, false, true],
		[{ org: 'acme', apiToken: 'tok', dbUrl: 'libsql://db' }, false, true, false]
	])('%j: create %s, sync on %s, personal sync %s', (over, create, on, personal) => {
		const f = form(over);
		expect(needsDatabase(f)).toBe(create);
		expect(finalRecord(f).syncEnabled).toBe(on);
		expect(turnsPersonalSyncOn(f)).toBe(personal);
	});

	it('saves the credentials first with sync off, and leaves empty fields out at the end', () => {
		expect(credentialsRecord(form({ org: ' acme ', apiToken: 'tok', group: '' }))).toEqual({
			tursoOrg: 'acme',
			tursoApiToken: 'tok',
			tursoGroup: 'default',
			syncEnabled: false
		});
		expect(finalRecord(form({ org: 'acme', apiToken: 'tok', group: 'eu' }))).toEqual({
			tursoOrg: 'acme',
			tursoApiToken: 'tok',
			tursoGroup: 'eu',
			syncEnabled: false
		});
	});

	it.each([
		['libsql://x', 'tok', null],
		['libsql://x', '  ', 'sync.url_token_required'],
		['', 'tok', 'sync.url_token_required']
	])('invite %j / %j: %s', (url, token, problem) => {
		expect(inviteProblem(url, token)).toBe(problem);
	});
});
