// Local terminals: a program in a pseudo terminal on this machine, its input, size and end.
import * as commands from '$lib/api/generated/commands';
import { writeInPieces } from './ordered-writes';
import { inputBytes } from './ssh';

/** Starts `shell` (null: the login shell) with `args` under the tab's id; answers with the id. */
export const ptySpawn = (id: string, shell: string | null, args: string[] | null, cols: number, rows: number) =>
	commands.ptySpawn({ id, shell, args, cols, rows });

/**
 * The largest call of one write. The back end holds every local terminal while one call writes,
 * and a program that reads no input makes a call wait: small calls let the other terminals'
 * writes go between those of a large paste.
 */
export const PTY_WRITE_PIECE = 4096;

/**
 * Sends typed text (UTF-8) or raw bytes to the program, after everything sent to it before. A
 * write that stops part-way rejects with a PartialWriteError saying how much of it was written.
 */
export const ptyWrite = (id: string, data: string | Uint8Array) =>
	writeInPieces(`pty:${id}`, inputBytes(data), (bytes) => commands.ptyWrite({ id, data: bytes }), PTY_WRITE_PIECE);

/** Tells the program the terminal's size in character cells. */
export const ptyResize = (id: string, cols: number, rows: number) => commands.ptyResize({ id, cols, rows });

/** Ends the program and everything it started in its terminal. */
export const ptyClose = (id: string) => commands.ptyClose({ id });
