// State of the application shell that several regions share: open overlays, the sidebar, the
// current page, and the openers that later screens register (settings, session editor, ...).

export type ShellAction =
	'settings' | 'newSession' | 'quickConnect' | 'rdpQuickConnect' | 'serialConnect' | 'lockVault' | 'aiPanel';

class ShellState {
	paletteOpen = $state(false);
	settingsOpen = $state(false);
	/** The settings page to show when the dialog next opens; the General page when null. */
	settingsTab = $state<string | null>(null);
	sidebarCollapsed = $state(false);
	sidebarSection = $state('sessions');
	page = $state('terminal');
	aiPanelOpen = $state(false);
	vaultLocked = $state(false);
	connection = $state<'connecting' | 'open' | 'closed' | 'elsewhere'>('connecting');
}

export const shell = new ShellState();

const handlers = new Map<ShellAction, () => void>();

/** Registers the screen that performs `action`; returns the function that removes it. */
export function registerAction(action: ShellAction, handler: () => void): () => void {
	handlers.set(action, handler);
	return () => {
		if (handlers.get(action) === handler) handlers.delete(action);
	};
}

/** Runs `action` when a screen offers it; false when none does (yet). */
export function runAction(action: ShellAction): boolean {
	const handler = handlers.get(action);
	if (!handler) return false;
	handler();
	return true;
}

/** Opens the settings dialog on `tab` (the General page when omitted). */
export function openSettings(tab?: string): boolean {
	shell.settingsTab = tab ?? null;
	return runAction('settings');
}

let terminalInput: ((text: string) => void) | null = null;

/** The terminal view that takes typed text (for snippets); returns the function that removes it. */
export function registerTerminalInput(handler: (text: string) => void): () => void {
	terminalInput = handler;
	return () => {
		if (terminalInput === handler) terminalInput = null;
	};
}

/** Whether some terminal can take typed text now. */
export function terminalCanTakeInput(): boolean {
	return terminalInput !== null;
}

/** Types `text` into the active terminal; false when none takes input. */
export function typeIntoTerminal(text: string): boolean {
	if (!terminalInput) return false;
	terminalInput(text);
	return true;
}

/** What the Edit menu's Copy and Paste do in the active terminal. */
export interface TerminalEditing {
	/** Copies the terminal's selection; false when there is none. */
	copy(): boolean;
	/** Pastes the clipboard into the terminal, as its paste key does. */
	paste(): void;
	/** Whether `element` is inside the terminal. */
	holds(element: Element | null): boolean;
}

let terminalEditing: TerminalEditing | null = null;

/** The active terminal's copy and paste; returns the function that removes it. */
export function registerTerminalEditing(editing: TerminalEditing): () => void {
	terminalEditing = editing;
	return () => {
		if (terminalEditing === editing) terminalEditing = null;
	};
}

/** The active terminal's copy and paste, when one is shown. */
export function activeTerminalEditing(): TerminalEditing | null {
	return terminalEditing;
}
