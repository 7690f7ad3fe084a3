// Rules of the members dialog: role labels, who may be removed, the invite form's checks and the
// text "Copy all invite info" puts on the clipboard.
import type { VaultMember } from '$lib/api/vault';

export const INVITE_ROLES = ['admin', 'member', 'readonly'] as const;

/** The catalogue key of a role's label, or null for a role shown as it is. */
export function roleKey(role: string): string | null {
	const keys: Record<string, string> = {
		owner: 'vault.role_owner',
		admin: 'vault.role_admin',
		member: 'vault.role_member',
		readonly: 'vault.role_read_only'
	};
	return keys[role] ?? null;
}

/** Every member but the user and the owner carries a remove button. */
export function removable(member: Pick<VaultMember, 'userUuid' | 'role'>, userUuid: string | null): boolean {
	return member.userUuid !== userUuid && member.role !== 'owner';
}

/** The catalogue key of the first problem of the invite form, or null. */
export function inviteProblem(uuid: string, publicKey: string): string | null {
	if (!uuid.trim()) return 'vault.recipient_uuid_required';
	if (!publicKey.trim()) return 'vault.recipient_key_required';
	return null;
}

export function inviteText(vaultName: string, syncUrl: string, token: string): string {
	return [
		`Vault Invite for "${vaultName}"`,
		'',
		`Sync URL: ${syncUrl}`,
		`Token: ${token}`,
		'',
		'To accept this invite, go to Settings > Vault > Accept Invite and paste the sync URL and token.'
	].join('\n');
}
