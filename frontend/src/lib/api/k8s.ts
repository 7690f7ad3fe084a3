// The k8s area's commands: one typed wrapper per command, its types from the generated contract.
// import { invoke } from '$lib/ipc';
// export const k8sGreeting = (who: string) => invoke('<catalogued name>', { who });
export {};
