// Serial lines of this machine used as terminals: the port list, opening one at a rate, typed
// text out, and closing it. What arrives on the line comes as "serial-data-<port>" events.

/** The machine's serial ports (name, description, kind). */
export const serialListPorts = () => commands.serialListPorts();

/** Opens `portName` at `baudRate` (8 data bits, no parity, 1 stop bit, no flow control). */
export const serialOpen = (portName: string, baudRate: number) => commands.serialOpen({ portName, baudRate });

/** Writes the text's UTF-8 bytes to the line, unchanged. */
export const serialSend = (portName: string, data: string) => commands.serialSend({ portName, data });

export const serialClose = (portName: string) => commands.serialClose({ portName });
import * as commands from '$lib/api/generated/commands';
