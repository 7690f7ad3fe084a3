// The typed command wrappers, one module per back-end area.
export * as app from './app';
export * as sessions from './sessions';
export * as settings from './settings';
export * as vault from './vault';
export * as credentials from './credentials';
export * as ssh from './ssh';
export * as sshkeys from './sshkeys';
export * as remote from './remote';
export * as serial from './serial';
export * as devops from './devops';
export * as ai from './ai';
export * as plugins from './plugins';
export * as tunnels from './tunnels';
export * as db from './db';
export * as container from './container';
export * as k8s from './k8s';
