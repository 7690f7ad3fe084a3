// The monitoring feature's rules: what its views show and check, kept apart from the views so that
// they are tested on their own.
export {};
