import type { HandleClientError } from '@sveltejs/kit';

// Unexpected errors go to the console and nowhere else.
export const handleError: HandleClientError = ({ error, status }) => {
	if (status === 404) return;
	console.error(error);
};
