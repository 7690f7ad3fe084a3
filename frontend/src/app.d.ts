// Ambient declarations of the page.
declare global {
	const __QUORV_VERSION__: string;
	namespace App {}
	interface Window {
		__quorvEdges?: (text: string) => void;
		QuorvEdges?: { get(): string };
	}
}

export {};
