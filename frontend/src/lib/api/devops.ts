// DevOps tool switches.
import { invoke } from '$lib/ipc';
import type { Tool } from './generated/contract';

export const devopsSetEnabled = (tool: Tool, enabled: boolean) => invoke('devops_set_enabled', { tool, enabled });
