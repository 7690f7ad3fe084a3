// DevOps tool switches.
import * as commands from '$lib/api/generated/commands';
import type { Tool } from './generated/contract';

export const devopsSetEnabled = (tool: Tool, enabled: boolean) => commands.devopsSetEnabled({ tool, enabled });
