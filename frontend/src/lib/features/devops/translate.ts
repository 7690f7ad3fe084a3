// The translation function the DevOps rules take, so that they stay plain and testable.
export type Translate = (key: string, params?: Record<string, string | number>) => string;
