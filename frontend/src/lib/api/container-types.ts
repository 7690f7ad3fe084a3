// The records of the container commands as the back end writes and reads them (the member names
// of the container records). They stand here until the generated contract types the container
// commands; then each gives way to the generated record of the same name.

/** The engine a host runs. */
export type Engine = 'docker' | 'podman';
/** The kind of place a saved host (or cluster) stands for. */
export type Environment = 'none' | 'development' | 'staging' | 'production';
export type ContainerAction = 'start' | 'stop' | 'restart' | 'pause' | 'unpause' | 'kill' | 'remove';
export type ComposeAction = 'up' | 'down' | 'restart' | 'stop' | 'start' | 'pull';
/** What `ctr_remove` and `ctr_inspect` take besides containers. */
export type ResourceKind = 'image' | 'volume' | 'network';
export type InspectKind = 'container' | ResourceKind;

/** Where a host's engine runs: here, behind a saved SSH session, or a terminal tab's connection. */
export type ContainerRoute =
	{ kind: 'direct' } | { kind: 'session'; sessionId: string } | { kind: 'live'; connectionId: string };

/** A saved container host; `id` empty for a new one. */
export interface ContainerHost {
	id: string;
	name: string;
	route: ContainerRoute;
	engine: Engine;
	environment: Environment;
	readOnly: boolean;
	/** Milliseconds since 1970 of the last successful opening; 0: never. */
	lastUsedAt: number;
}

/** What an engine said about itself when it was opened. */
export interface EngineInfo {
	engine: Engine;
	version: string;
	apiVersion: string;
	os: string;
	arch: string;
	compose: boolean;
}

/** An opened engine: `key` goes with every later call. */
export interface EngineOpened {
	key: string;
	info: EngineInfo;
	readOnly: boolean;
}

export interface ContainerInfo {
	id: string;
	name: string;
	image: string;
	state: string;
	status: string;
	/** Seconds since 1970. */
	created: number;
	ports: string[];
	project: string | null;
	service: string | null;
}

export interface ImageInfo {
	id: string;
	tags: string[];
	size: number;
	created: number;
	containers: number;
}

export interface VolumeInfo {
	name: string;
	driver: string;
	mountpoint: string;
	/** The engine's own text. */
	created: string;
}

export interface NetworkInfo {
	id: string;
	name: string;
	driver: string;
	scope: string;
}

export interface ComposeProject {
	name: string;
	workingDir: string | null;
	configFiles: string[];
	services: string[];
	running: number;
	total: number;
}

/** How much past output a live log shows. */
export interface LogView {
	tail: number;
	/** null: everything. */
	sinceSecs: number | null;
	timestamps: boolean;
}

/** A file inside a container that looks like a log. */
export interface LogFileEntry {
	path: string;
	size: number;
	/** Seconds since 1970. */
	modified: number;
	open: boolean;
	link: boolean;
}

/** Where a saved log rule applies. */
export type LogScope =
	| { kind: 'service'; project: string; service: string }
	| { kind: 'container'; name: string }
	| { kind: 'podContainer'; namespace: string; container: string }
	| { kind: 'host' };

export interface LogRule {
	scope: LogScope;
	paths: string[];
	label?: string | null;
}
