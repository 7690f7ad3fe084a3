// The records of the container commands: the generated contract's records under the names the
// pages use, and the two kinds only the pages name (the contract types the kind of `ctr_remove`
// and `ctr_inspect` as text).
import type { LogRuleInput, Route, Scope } from './generated/contract';

export type {
	ComposeAction,
	ComposeProject,
	ContainerAction,
	ContainerHost,
	ContainerInfo,
	Engine,
	EngineInfo,
	EngineOpened,
	Environment,
	ImageInfo,
	LogFileEntry,
	LogView,
	NetworkInfo,
	VolumeInfo
} from './generated/contract';

/** Where a host's engine runs: here, behind a saved SSH session, or a terminal tab's connection. */
export type ContainerRoute = Route;
/** Where a saved log rule applies. */
export type LogScope = Scope;
/** A saved log rule as the pages hold and send it: the label may be left out (a listed one has it). */
export type LogRule = LogRuleInput;
/** What `ctr_remove` and `ctr_inspect` take besides containers. */
export type ResourceKind = 'image' | 'volume' | 'network';
export type InspectKind = 'container' | ResourceKind;
