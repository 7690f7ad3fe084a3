// The stream channel a live log or a followed file arrives on: each message is one JSON string.
// The adapter hands the text on and tells `ack` how many bytes it took, so that a flow window on
// the back end can be opened again once the page has taken them.
import { createChannel, utf8Length, type Channel } from '$lib/ipc';

export interface LogChannelOptions {
	/** Called after each message with the channel's id and the UTF-8 length of its text. */
	ack?: (channel: number, bytes: number) => void;
}

export function logChannel(ontext: (text: string) => void, options: LogChannelOptions = {}): Channel<string> {
	const channel: Channel<string> = createChannel<string>((message) => {
		if (typeof message !== 'string') return;
		ontext(message);
		options.ack?.(channel.id, utf8Length(message));
	});
	return channel;
}
