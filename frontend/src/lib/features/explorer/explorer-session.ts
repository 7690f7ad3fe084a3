// What the explorer keeps for the page's lifetime, also while its panel is closed: the folder of
// each connection, the archive tools of each host, the files fetched for drags, the archive run and the upload batch.
import { ArchiveRunner } from './archive-run';
import { DragFetcher } from './drag-fetch';
import { DropUploader } from './drop-upload';
import { ExplorerMemory } from './explorer-memory';

export const memory = new ExplorerMemory();
export const archives = new ArchiveRunner();
export const fetcher = new DragFetcher();
export const toolsByConnection = new Map<string, Promise<string[]>>();
export const uploads = new DropUploader();
