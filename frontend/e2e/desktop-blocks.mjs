// What the remote desktop checks share: the four-block root window their servers show (640 x
// 480), each block's colour at points well inside it and either side of its edges, reading the
// canvas's pixels as the page shows them, checks that keep a screenshot of each failure, and the
// texts the page adds (its notices).
import { join } from 'node:path';
import { checks, SHOT_DIR } from './harness.mjs';

export const DESKTOP = { width: 640, height: 480 };
export const BLOCKS = [
	{ name: 'top left', at: [160, 120], rgb: [220, 40, 40] },
	{ name: 'top right', at: [480, 120], rgb: [40, 200, 60] },
	{ name: 'bottom left', at: [160, 360], rgb: [40, 60, 220] },
	{ name: 'bottom right', at: [480, 360], rgb: [240, 200, 40] },
	// Either side of the edges: nothing is blurred or shifted.
	{ name: 'left of the middle edge', at: [319, 200], rgb: [220, 40, 40] },
	{ name: 'right of the middle edge', at: [320, 200], rgb: [40, 200, 60] },
	{ name: 'above the lower edge', at: [500, 239], rgb: [40, 200, 60] },
	{ name: 'below the lower edge', at: [500, 240], rgb: [240, 200, 40] }
];

/** Checks whose failures are each kept as "quorv-{name}-failed-N.png" of the page `pageOf()` gives. */
export function desktopChecks(name, pageOf) {
	let failures = 0;
	return checks({
		onFail: async () => {
			failures += 1;
			await pageOf()
				?.screenshot({ path: join(SHOT_DIR, `quorv-${name}-failed-${failures}.png`) })
				.catch(() => {});
		}
	});
}

/**
 * The texts of the elements added to `page` (toasts go away after a while): `record()` starts
 * keeping them, `added()` gives those kept since, one a line.
 */
export function addedTexts(page) {
	return {
		record: () =>
			page.evaluate(() => {
				window.__added = [];
				new MutationObserver((changes) => {
					for (const change of changes)
						for (const node of change.addedNodes) if (node.textContent) window.__added.push(node.textContent);
				}).observe(document.body, { childList: true, subtree: true });
			}),
		added: () => page.evaluate(() => window.__added.join('\n'))
	};
}

/** The pixels of the canvas (a locator) as the page shows them (a screenshot), at desktop points `points`. */
export async function shownPixels(canvas, points) {
	const png = await canvas.screenshot();
	return canvas.page().evaluate(
		async ([b64, at, desktop]) => {
			const image = new Image();
			image.src = `data:image/png;base64,${b64}`;
			await image.decode();
			const board = document.createElement('canvas');
			board.width = image.width;
			board.height = image.height;
			const g = board.getContext('2d');
			g.drawImage(image, 0, 0);
			const sx = image.width / desktop.width;
			const sy = image.height / desktop.height;
			return {
				width: image.width,
				height: image.height,
				rgb: at.map(([x, y]) =>
					Array.from(g.getImageData(Math.floor(x * sx), Math.floor(y * sy), 1, 1).data.slice(0, 3))
				)
			};
		},
		[png.toString('base64'), points, DESKTOP]
	);
}

export const near = (a, b, tolerance) => a.every((v, i) => Math.abs(v - b[i]) <= tolerance);
