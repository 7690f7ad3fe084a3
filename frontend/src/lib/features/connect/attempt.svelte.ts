// One connect attempt as a connect dialog shows it: the connection id its steps follow, whether it
// runs, and how it failed.
export class ConnectAttempt {
	id = $state<string | null>(null);
	running = $state(false);
	failed = $state(false);
	error = $state('');

	/** Starts the attempt that connects as `id`. */
	begin(id: string) {
		this.id = id;
		this.running = true;
		this.failed = false;
		this.error = '';
	}

	/** Ends the attempt with `error`, the sentence shown under its steps. */
	fail(error: string) {
		this.running = false;
		this.failed = true;
		this.error = error;
	}

	/** Forgets the attempt. */
	reset() {
		this.id = null;
		this.running = false;
		this.failed = false;
		this.error = '';
	}
}
