// Local terminals: a program in a pseudo terminal on this machine, its input, size and end.
import { invoke } from '$lib/ipc';
import { writeInOrder } from './ordered-writes';
import { inputBytes } from './ssh';

/** Starts `shell` (null: the login shell) with `args` under the tab's id; answers with the id. */
export const ptySpawn = (id: string, shell: string | null, args: string[] | null, cols: number, rows: number) =>
	invoke('pty_spawn', { id, shell, args, cols, rows });

/** Sends typed text (UTF-8) or raw bytes to the program, after everything sent to it before. */
export const ptyWrite = (id: string, data: string | Uint8Array) =>
	writeInOrder(`pty:${id}`, inputBytes(data), (bytes) => invoke('pty_write', { id, data: bytes }));

/** Tells the program the terminal's size in character cells. */
export const ptyResize = (id: string, cols: number, rows: number) => invoke('pty_resize', { id, cols, rows });

/** Ends the program and everything it started in its terminal. */
export const ptyClose = (id: string) => invoke('pty_close', { id });
