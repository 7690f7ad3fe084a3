// Full screen moves the view's element to the end of the document body, so that it covers the
// window; a comment keeps its place and puts it back.

/** Moves `element` to the end of `body`; the returned function puts it back where it was. */
export function moveToBody(element: HTMLElement, body: HTMLElement = document.body): () => void {
	const mark = element.ownerDocument.createComment('rdp panel');
	element.before(mark);
	body.appendChild(element);
	let done = false;
	return () => {
		if (done) return;
		done = true;
		mark.replaceWith(element);
	};
}
