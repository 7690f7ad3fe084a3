// The page is rendered only in the browser; the build writes one prerendered shell.
export const ssr = false;
export const prerender = true;
