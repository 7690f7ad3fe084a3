// The toolchain's commands: the state of an external tool, and installing OpenTofu or Ansible
// (progress on the event `toolchain-install-<tool>`, the last one with `done` true).

export const toolchainCheck = (tool: string) => commands.toolchainCheck({ tool });
export const toolchainInstall = (tool: 'tofu' | 'ansible') => commands.toolchainInstall({ tool });
import * as commands from '$lib/api/generated/commands';
