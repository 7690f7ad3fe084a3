// The front end's own preferences: their defaults, and the rules for reading a stored record.

export type Position = { x: number; y: number };

export interface Settings {
	theme: string;
	themeId?: string;
	fontSize: number;
	uiZoom: number;
	compactLayout: boolean;
	fontFamily: string;
	defaultShell: string;
	openLastSession: boolean;
	locale: string;
	minimizeToTray: boolean;
	startWithSystem: boolean;
	typeShellSetup: boolean;
	showLoginMessage: boolean;
	sessionLogMode: 'off' | 'printable' | 'all';
	sessionLogFolder: string;
	sessionLogName: string;
	sessionLogAppend: boolean;
	sessionLogHeader: boolean;
	rdpHardwareRendering: boolean;
	rdpGraphicsPipeline: boolean;
	rdpFullscreenButton: boolean;
	rdpFullscreenButtonAt: Position | null;
	warnOnMultilinePaste: boolean;
	multilinePasteThreshold: number;
	setupComplete: boolean;
	pendingTursoOrg: string;
	pendingTursoApiToken: string;
	launches: number;
	communityPromptDismissed: boolean;
	communityPromptLastShown: number;
	seenFeatures: string[];
	devopsTools: string[];
	autoLockMinutes: number;
	/** The statement time limit of a database statement in minutes; 0 for none. */
	dbStatementLimitMinutes: number;
	lockOnSystemLock: boolean;
}

export const STORAGE_KEY = 'quorv-settings';
export const LEGACY_PASSWORDS_KEY = 'quorv_saved_passwords';

export function defaultSettings(): Settings {
	return {
		theme: 'dark',
		fontSize: 14,
		uiZoom: 1,
		compactLayout: false,
		fontFamily: 'monospace',
		defaultShell: '/bin/bash',
		openLastSession: false,
		locale: 'en',
		minimizeToTray: false,
		startWithSystem: false,
		typeShellSetup: false,
		showLoginMessage: true,
		sessionLogMode: 'off',
		sessionLogFolder: '',
		sessionLogName: '&H-&Y&M&D-&T.log',
		sessionLogAppend: true,
		sessionLogHeader: true,
		rdpHardwareRendering: true,
		rdpGraphicsPipeline: false,
		rdpFullscreenButton: true,
		rdpFullscreenButtonAt: null,
		warnOnMultilinePaste: true,
		multilinePasteThreshold: 2,
		setupComplete: false,
		pendingTursoOrg: '',
		pendingTursoApiToken: '',
		launches: 0,
		communityPromptDismissed: false,
		communityPromptLastShown: 0,
		seenFeatures: [],
		devopsTools: [],
		autoLockMinutes: 0,
		dbStatementLimitMinutes: 60,
		lockOnSystemLock: false
	};
}

export interface FeatureNotice {
	id: string;
	since: string;
	surface: { kind: 'settings' | 'sidebar'; tab: string };
}

/** Feature notices, newest first. */
export const FEATURES: readonly FeatureNotice[] = [
	{ id: 'x11-server', since: '0.7.5', surface: { kind: 'settings', tab: 'general' } },
	{ id: 'containers-k8s', since: '0.7.4', surface: { kind: 'settings', tab: 'devops' } },
	{ id: 'devops', since: '0.6.8', surface: { kind: 'settings', tab: 'devops' } },
	{ id: 'vault', since: '0.5.4', surface: { kind: 'sidebar', tab: 'vault' } },
	{ id: 'recipes', since: '0.5.2', surface: { kind: 'sidebar', tab: 'recipes' } },
	{ id: 'mcp', since: '0.5.2', surface: { kind: 'settings', tab: 'mcp' } },
	{ id: 'community', since: '0.5.2', surface: { kind: 'settings', tab: 'general' } },
	{ id: 'sharing', since: '0.5.2', surface: { kind: 'settings', tab: 'sharing' } }
];

export interface ReadResult {
	settings: Settings;
	/** The stored record must be written again (first start, or a secret to drop from storage). */
	saveNow: boolean;
}

/** Reads the stored JSON text (null when there is none) into a full record. */
export function readStoredSettings(text: string | null): ReadResult {
	const settings = defaultSettings();
	if (text === null) {
		settings.seenFeatures = FEATURES.map((f) => f.id);
		return { settings, saveNow: true };
	}
	let stored: Record<string, unknown>;
	try {
		const parsed: unknown = JSON.parse(text);
		if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) return { settings, saveNow: false };
		stored = parsed as Record<string, unknown>;
	} catch {
		return { settings, saveNow: false };
	}
	const target = settings as unknown as Record<string, unknown>;
	for (const key of Object.keys(target)) {
		if (key === 'pendingTursoApiToken') continue;
		const value = stored[key];
		if (value !== undefined && value !== null) target[key] = value;
	}
	if (typeof stored.themeId === 'string') settings.themeId = stored.themeId;
	if (!('devopsTools' in stored) || stored.devopsTools == null) settings.devopsTools = ['ansible', 'tofu'];
	if (!('setupComplete' in stored) || stored.setupComplete == null) settings.setupComplete = true;
	return { settings, saveNow: 'pendingTursoApiToken' in stored };
}

/** The JSON text to store: everything but the cloud-sync token typed during setup. */
export function storedText(settings: Settings): string {
	const { pendingTursoApiToken: _dropped, ...rest } = settings;
	return JSON.stringify(rest);
}

export const ZOOM_STEPS: readonly number[] = [0.67, 0.75, 0.8, 0.9, 1, 1.1, 1.25, 1.5, 1.75, 2];

/** The zoom after one step: +1 up, -1 down (staying at the ends), 0 back to 1. */
export function zoomStep(current: number, direction: -1 | 0 | 1): number {
	if (direction === 0) return 1;
	if (direction > 0) return ZOOM_STEPS.find((s) => s > current + 0.001) ?? current;
	const lower = ZOOM_STEPS.filter((s) => s < current - 0.001);
	return lower.length ? lower[lower.length - 1] : current;
}

/** The number of lines of a paste (0 for empty), and whether to ask before pasting it. */
export function pasteLineCount(text: string): number {
	return text === '' ? 0 : text.split(/\r\n|\r|\n/).length;
}

export function pasteThreshold(setting: number): number {
	return Number.isFinite(setting) ? Math.max(2, Math.trunc(setting)) : 2;
}

export function shouldAskBeforePaste(text: string, enabled: boolean, threshold: number): boolean {
	return enabled && pasteLineCount(text) >= pasteThreshold(threshold);
}

const COMMUNITY_INTERVAL_MS = 1_814_400_000;

export function communityPromptDue(s: Settings, now: number): boolean {
	if (s.communityPromptDismissed || !s.setupComplete || s.launches < 3) return false;
	return now - s.communityPromptLastShown > COMMUNITY_INTERVAL_MS;
}

/** The session-log request sent with an SSH connect, or null when logging is off. */
export function sessionLogRequest(s: Settings) {
	if (s.sessionLogMode === 'off') return null;
	return {
		mode: s.sessionLogMode,
		folder: s.sessionLogFolder.trim(),
		name: s.sessionLogName.trim(),
		append: s.sessionLogAppend,
		header: s.sessionLogHeader
	};
}

/** Vault-held preferences that follow the user, with the type each must have. */
export const VAULT_SETTING_TYPES = {
	minimizeToTray: 'boolean',
	startWithSystem: 'boolean',
	defaultShell: 'string',
	openLastSession: 'boolean',
	fontSize: 'number',
	fontFamily: 'string',
	locale: 'string'
} as const;
