// The worker that reads the page's large text frames: it parses the frame's JSON off the page's
// thread and sends the value back in pieces (frame-pieces.ts), each copied into the page in a task
// of its own, so that the page answers clicks and draws while a large reply is read.
import { piecesOf, type PieceMessage } from './frame-pieces';

const scope = self as unknown as {
	onmessage: ((event: MessageEvent<{ id: number; text: string }>) => void) | null;
	postMessage(message: PieceMessage): void;
};

scope.onmessage = (event) => {
	const { id, text } = event.data;
	let value: unknown;
	try {
		value = JSON.parse(text);
	} catch {
		scope.postMessage({ id, failed: true });
		return;
	}
	for (const message of piecesOf(id, value)) scope.postMessage(message);
};
