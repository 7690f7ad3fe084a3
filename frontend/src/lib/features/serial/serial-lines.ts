// Which tab holds which serial line: a port opens once its tab's terminal listens, and only the
// tab that opened it closes it (a second tab on a port already open gets the back end's refusal
// and leaves the first tab's line alone).
import { serialClose, serialOpen } from '$lib/api/serial';

/** The baud rates offered, slowest first. */
export const BAUD_RATES = [300, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600] as const;
export const DEFAULT_BAUD_RATE = 115200;

const holders = new Map<string, string>();

/** Opens the tab's port; rejects with the back end's sentence. */
export async function openLine(tabId: string, portName: string, baudRate: number): Promise<void> {
	await serialOpen(portName, baudRate);
	holders.set(portName, tabId);
}

/** Closes the port when this tab opened it. */
export function closeLine(tabId: string, portName: string): void {
	if (holders.get(portName) !== tabId) return;
	holders.delete(portName);
	serialClose(portName).catch((error) => console.error(`Failed to close ${portName}:`, error));
}
