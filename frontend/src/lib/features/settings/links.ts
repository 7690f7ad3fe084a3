// Addresses the General page opens: settings of the build (VITE_QUORV_* variables at build time).
const env = (import.meta.env ?? {}) as Record<string, string | undefined>;

export const COMMUNITY_INVITE = env.VITE_QUORV_COMMUNITY_INVITE ?? 'https://discord.gg/quorv';
export const SPONSOR_URL = env.VITE_QUORV_SPONSOR_URL ?? 'https://github.com/sponsors/quorv';
export const ISSUE_NEW_URL = env.VITE_QUORV_ISSUE_NEW_URL ?? 'https://github.com/quorv/quorv/issues/new';
