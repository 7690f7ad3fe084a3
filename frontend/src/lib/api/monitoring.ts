// The monitoring area's commands: one typed wrapper per command, its types from the generated contract.
// import { invoke } from '$lib/ipc';
// export const monitoringGreeting = (who: string) => invoke('<catalogued name>', { who });
export {};
