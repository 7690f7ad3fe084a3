// Inline completion from the user's snippets: the typed line is followed, the snippet whose
// command begins with it is offered as grey text at the cursor once the shell has echoed, Tab
// sends the rest of the command and Escape drops the offer.
import type { Terminal } from '@xterm/xterm';
import { nextTypedLine, type SnippetIndex, type Suggestion } from '$lib/features/snippets/completion';

const ECHO_POLL_MS = 25;
const ECHO_POLLS = 20;

interface CellSize {
	width: number;
	height: number;
}

/** The renderer's cell size when it tells it, else the screen divided by columns and rows. */
function cellSize(term: Terminal): CellSize {
	const core = (term as unknown as { _core?: { _renderService?: { dimensions?: { css?: { cell?: CellSize } } } } })
		._core;
	const cell = core?._renderService?.dimensions?.css?.cell;
	if (cell && cell.width > 0 && cell.height > 0) return cell;
	const screen = term.element?.querySelector('.xterm-screen') as HTMLElement | null;
	const width = screen?.clientWidth ?? 0;
	const height = screen?.clientHeight ?? 0;
	return { width: width / Math.max(1, term.cols), height: height / Math.max(1, term.rows) };
}

export class InlineCompletion {
	private line = '';
	private suggestion: Suggestion | null = null;
	private ghost: HTMLDivElement | null = null;
	private poll: ReturnType<typeof setInterval> | null = null;

	constructor(
		private readonly term: Terminal,
		private readonly container: HTMLElement,
		private readonly index: () => SnippetIndex,
		private readonly send: (text: string) => void
	) {}

	/** Follows what the widget sends for typed keys. */
	typed(data: string): void {
		const next = nextTypedLine(this.line, data);
		this.line = next.line;
		if (!next.changed) {
			this.drop();
			return;
		}
		this.suggestion = this.index().lookup(this.line);
		this.hideGhost();
		if (this.suggestion) this.showAfterEcho();
	}

	/** Tab takes the offer (the key is swallowed: false); Escape drops it. */
	key(event: KeyboardEvent): boolean {
		if (event.type !== 'keydown' || !this.suggestion) return true;
		if (event.key === 'Tab' && !event.ctrlKey && !event.altKey && !event.metaKey && !event.shiftKey) {
			event.preventDefault();
			const rest = this.suggestion.ghost;
			this.line = '';
			this.drop();
			this.send(rest);
			return false;
		}
		if (event.key === 'Escape') {
			this.line = '';
			this.drop();
		}
		return true;
	}

	/** The offer being shown, for checks from outside ("" when none). */
	get shown(): string {
		return this.ghost?.textContent ?? '';
	}

	private showAfterEcho(): void {
		const column = this.term.buffer.active.cursorX;
		let checks = 0;
		this.stopPoll();
		this.poll = setInterval(() => {
			checks++;
			if (this.term.buffer.active.cursorX !== column || checks > ECHO_POLLS) {
				this.stopPoll();
				this.drawGhost();
			}
		}, ECHO_POLL_MS);
	}

	private drawGhost(): void {
		if (!this.suggestion) return;
		const cell = cellSize(this.term);
		const screen = this.term.element?.querySelector('.xterm-screen') as HTMLElement | null;
		const offsetX = screen ? screen.offsetLeft : 0;
		const offsetY = screen ? screen.offsetTop : 0;
		const ghost = this.ghost ?? document.createElement('div');
		ghost.className = 'snippet-ghost';
		ghost.dataset.testid = 'snippet-ghost';
		ghost.textContent = this.suggestion.ghost;
		ghost.title = this.suggestion.name;
		Object.assign(ghost.style, {
			position: 'absolute',
			left: `${offsetX + this.term.buffer.active.cursorX * cell.width}px`,
			top: `${offsetY + this.term.buffer.active.cursorY * cell.height}px`,
			fontFamily: this.term.options.fontFamily ?? 'monospace',
			fontSize: `${this.term.options.fontSize ?? 14}px`,
			lineHeight: `${cell.height}px`,
			letterSpacing: '0',
			whiteSpace: 'pre',
			color: 'var(--color-text-tertiary)',
			pointerEvents: 'none',
			zIndex: '10'
		});
		if (!this.ghost) {
			this.container.appendChild(ghost);
			this.ghost = ghost;
		}
	}

	private hideGhost(): void {
		this.stopPoll();
		this.ghost?.remove();
		this.ghost = null;
	}

	private stopPoll(): void {
		if (this.poll) clearInterval(this.poll);
		this.poll = null;
	}

	private drop(): void {
		this.suggestion = null;
		this.hideGhost();
	}

	dispose(): void {
		this.drop();
	}
}
