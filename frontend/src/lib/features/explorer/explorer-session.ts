// What the explorer keeps for the page's lifetime, also while its panel is closed: the folder of
// each connection, the archive tools of each host, the files fetched for drags, the archive run.
import { ArchiveRunner } from './archive-run';
import { DragFetcher } from './drag-fetch';
import { ExplorerMemory } from './explorer-memory';

export const memory = new ExplorerMemory();
export const archives = new ArchiveRunner();
export const fetcher = new DragFetcher();
export const toolsByConnection = new Map<string, Promise<string[]>>();
