// The toolchain's commands: the state of an external tool, and installing OpenTofu or Ansible
// (progress on the event `toolchain-install-<tool>`, the last one with `done` true).
import { invoke } from '$lib/ipc';

export const toolchainCheck = (tool: string) => invoke('toolchain_check', { tool });
export const toolchainInstall = (tool: 'tofu' | 'ansible') => invoke('toolchain_install', { tool });
