// Calls to the desktop shell's own services, with the page's fallback where one is not available.
export { nativeCall } from '$lib/ipc/native';
